/*
 * Builds environment overrides that give the app a private runtime folder when the session's
 * XDG_RUNTIME_DIR is not the folder instance_dir would choose. The folder runtime-UID under tmp is
 * preferred, with a unique mkdtemp folder as fallback. When the session folder is an absolute
 * path, a relative Wayland display name and the session bus socket are rewritten as absolute
 * values, so they stay reachable once XDG_RUNTIME_DIR points elsewhere.
 */
#include "corvane/app/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "corvane/app/single_instance.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;

// A D-Bus address value: bytes outside the few that may stand as they are go as %XX.
std::string bus_address_value(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= 'A' && byte <= 'Z') || c == '-' || c == '_' || c == '/' ||
                           c == '.' || c == '\\' || c == '*';
        if (plain) {
            out += c;
        } else {
            char escaped[4];
            // The buffer holds the percent sign, two hex digits and the terminator; a space, for
            // example, becomes %20.
            std::snprintf(escaped, sizeof(escaped), "%%%02X", byte);
            out += escaped;
        }
    }
    return out;
}

}  // namespace

std::vector<EnvSetting> private_runtime_env(const shell::Environment& env, const fs::path& tmp) {
    const std::optional<std::string> given = env("XDG_RUNTIME_DIR");
    // An empty result means no override: the session folder already passed instance_dir's
    // ownership and mode checks.
    if (given && instance_dir(env) == fs::path(*given)) return {};

    const std::string uid = std::to_string(::geteuid());
    fs::path dir = tmp / ("runtime-" + uid);
    if (!own_private_folder(dir, true)) {
        std::string pattern = (tmp / ("runtime-" + uid + "-XXXXXX")).string();
        // mkdtemp rewrites the X's in place, so pattern then holds the created folder's path; if
        // it fails, no override is given at all.
        if (::mkdtemp(pattern.data()) == nullptr) return {};
        dir = pattern;
    }
    std::vector<EnvSetting> settings{{"XDG_RUNTIME_DIR", dir.string()}};
    // With a missing or relative session folder there is nothing to anchor the display or bus
    // paths to.
    if (!given || given->empty() || (*given)[0] != '/') return settings;

    const fs::path session_dir(*given);
    const std::string wayland = env("WAYLAND_DISPLAY").value_or(std::string());
    if (!wayland.empty() && wayland[0] != '/') {
        settings.push_back({"WAYLAND_DISPLAY", (session_dir / wayland).string()});
    }
    struct stat info {};
    const fs::path bus = session_dir / "bus";
    // An address the user already set is left alone, and the bus is added only if a real socket,
    // not a link, is there.
    if (!env("DBUS_SESSION_BUS_ADDRESS") && ::lstat(bus.c_str(), &info) == 0 &&
        S_ISSOCK(info.st_mode)) {
        settings.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus_address_value(bus)});
    }
    return settings;
}

}  // namespace corvane::app
