/*
 * Loads, writes and applies a small JSON settings file in the home directory, whose one flag
 * records whether the autostart choice has been made. A missing file and a malformed one both load
 * as default settings. init_autostart turns autostart on the first time and afterwards only
 * reports its state, while set_autostart applies a given choice. Both save the flag only after the
 * control has accepted the change.
 */
#include "corvane/shell/settings.h"

#include "corvane/core/json_record.h"
#include "corvane/core/posix.h"

namespace corvane::shell::settings {

namespace json_record = core::json_record;

namespace {
constexpr std::string_view kFileName = "shell-state.json";
}  // namespace

ShellSettings ShellSettings::load(const std::filesystem::path& home, core::files::FileSystem& fs) {
    const auto bytes = fs.read_file(home / kFileName);
    if (!bytes) {
        return {};
    }
    return parse(*bytes).value_or(ShellSettings{});
}

std::optional<ShellSettings> ShellSettings::parse(std::string_view text) {
    const auto document = json_record::parse(text);
    if (!document) {
        return std::nullopt;
    }
    ShellSettings settings;
    const json_record::Field fields[] = {
        {"autostart_decided", false, json_record::into(settings.autostart_decided)},
    };
    // If read_record rejects the record, the whole parse fails instead of keeping values it read
    // partway.
    if (!json_record::read_record(document->root(), "ShellSettings", fields, 0)) {
        return std::nullopt;
    }
    return settings;
}

std::string ShellSettings::file_text() const {
    return std::string("{\n  \"autostart_decided\": ") + (autostart_decided ? "true" : "false") +
           "\n}";
}

Expected<void, std::string> ShellSettings::save(const std::filesystem::path& home,
                                                core::files::FileSystem& fs) const {
    const std::filesystem::path path = home / kFileName;
    // Leftovers at this path are cleared before the file is replaced. The mode 0666 is then
    // narrowed by the process umask, so umask 022 gives 0644.
    fs.remove_leftovers(path);
    auto written = fs.replace_file(path, file_text(), 0666, core::files::ModeRule::MaskedByUmask);
    if (!written) {
        return unexpected(core::posix::os_error_text(written.error()));
    }
    return {};
}

std::string AutostartInit::text() const {
    switch (kind) {
        case Kind::EnabledOnFirstRun:
            return "EnabledOnFirstRun";
        case Kind::LeftAsIs:
            return enabled ? "LeftAsIs(true)" : "LeftAsIs(false)";
    }
    // Reached only for a kind outside the two listed values, which then reads as first-run.
    return "EnabledOnFirstRun";
}

Expected<AutostartInit, std::string> init_autostart(AutostartControl& control,
                                                    ShellSettings& settings,
                                                    const std::filesystem::path& home,
                                                    core::files::FileSystem& fs) {
    // Once the choice is decided, the current setting is only read back and never changed.
    if (settings.autostart_decided) {
        return control.is_enabled().transform(
            [](bool enabled) { return AutostartInit::left_as_is(enabled); });
    }
    // If the save fails after set(true) succeeded, the error is returned while autostart is
    // already on.
    return control.set(true)
        .and_then([&] {
            settings.autostart_decided = true;
            return settings.save(home, fs);
        })
        .transform([] { return AutostartInit::enabled_on_first_run(); });
}

Expected<bool, std::string> set_autostart(AutostartControl& control, ShellSettings& settings,
                                          const std::filesystem::path& home, bool enabled,
                                          core::files::FileSystem& fs) {
    return control.set(enabled)
        .and_then([&] {
            settings.autostart_decided = true;
            return settings.save(home, fs);
        })
        .and_then([&] { return control.is_enabled(); });
}

}  // namespace corvane::shell::settings
