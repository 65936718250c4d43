/*
 * Reads the runtime's settings from the environment: home folder, port, device name and release
 * manifest. Every lookup goes through env_text, and a bad value falls back to a default rather
 * than failing.
 */
#include "corvane/shell/runtime/config.h"

#include <string>

#include "corvane/core/text.h"

namespace corvane::shell::runtime {

std::filesystem::path home_dir(const Environment& env) {
    if (auto home = env_text(env, "CORVANE_HOME")) {
        return std::filesystem::path(*home);
    }
    // Lookup order: CORVANE_HOME as given, else LOCALAPPDATA, else HOME, else the current folder.
    // For example, HOME=/home/u gives /home/u/corvane.
    std::string base = ".";
    if (auto local = env_text(env, "LOCALAPPDATA")) {
        base = *local;
    } else if (auto user = env_text(env, "HOME")) {
        base = *user;
    }
    // A variable set to the empty string lands here and gives the relative path "corvane".
    if (base.empty()) {
        return "corvane";
    }
    if (base.back() != '/') {
        base += '/';
    }
    return std::filesystem::path(base + "corvane");
}

std::uint16_t configured_port(const Environment& env) {
    const auto value = env_text(env, "CORVANE_PORT");
    if (!value) {
        return kDefaultPort;
    }
    std::string_view digits = *value;
    // A leading '+' is allowed. Any other non-digit, an empty rest, or a value above 65535 gives
    // kDefaultPort. Checking after each digit keeps port from overflowing. So "+8080" gives 8080
    // and "70000" gives the default.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return kDefaultPort;
    }
    std::uint32_t port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return kDefaultPort;
        }
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        if (port > 65535) {
            return kDefaultPort;
        }
    }
    return static_cast<std::uint16_t>(port);
}

std::string device_name(const Environment& env) {
    if (auto name = env_text(env, "COMPUTERNAME")) {
        return *name;
    }
    if (auto name = env_text(env, "HOSTNAME")) {
        return *name;
    }
    return "unknown-device";
}

std::optional<core::update::Manifest> read_manifest(const std::filesystem::path& home,
                                                    core::files::FileSystem& fs) {
    return manifest_from_file(fs.read_file(home / "release" / "latest.json"));
}

std::optional<core::update::Manifest> manifest_from_file(
    const Expected<std::string, std::error_code>& bytes) {
    if (!bytes || !core::text::is_valid_utf8(*bytes)) {
        return std::nullopt;
    }
    auto manifest = core::update::Manifest::from_json(*bytes);
    if (!manifest) {
        return std::nullopt;
    }
    return std::move(*manifest);
}

}  // namespace corvane::shell::runtime
