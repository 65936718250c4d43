// The program's one persistent setting, `autostart_decided` in <home>/shell-state.json, and the
// rule that decides once per installation whether the program starts at login.
//
// The system's start-at-login entry is the source of truth for whether it is on; the file only
// records that a decision was made. This module holds no lock and starts no thread: the desktop
// host applies init_autostart on its event-loop thread before the record is shared, then keeps the
// record in a Guarded<ShellSettings> (poisoned message kSettingsPoisoned) and calls set_autostart
// with that lock held. The headless mode never uses this module. Files are reached through the
// FileSystem handed to each call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/core/expected.h"
#include "corvane/core/file_system.h"

namespace corvane::shell::settings {

inline constexpr std::string_view kSettingsPoisoned = "settings poisoned";

struct ShellSettings {
    bool autostart_decided = false;

    // Reads <home>/shell-state.json. Never fails: a missing or unreadable file, one larger than
    // 1 MiB (not read at all), bytes that are not UTF-8 and a file that breaks the record rules
    // (see parse) all give the default (false). The file is never repaired or rewritten here.
    static ShellSettings load(const std::filesystem::path& home, core::files::FileSystem& fs);

    // The record from the file's text: one JSON object whose key "autostart_decided" (when present,
    // exactly once) holds a boolean, other keys skipped; or the array form, empty or one boolean.
    // Only JSON white space around the value; nothing for anything else.
    static std::optional<ShellSettings> parse(std::string_view text);

    // The file's bytes: "{\n  \"autostart_decided\": true\n}" or the same with false, no final
    // line feed.
    std::string file_text() const;

    // Replaces <home>/shell-state.json with file_text() atomically (temporary file in the home
    // directory, flush, rename; mode 0666 before the umask), so a torn write can never turn a
    // decision back into "undecided". A symbolic link in the file's place stays: the file it names
    // is replaced. Temporary files that a killed save left behind are deleted first. The home
    // directory is not created. On failure the system's error text ("No such file or directory
    // (os error 2)"), no prefix; the old file is untouched.
    Expected<void, std::string> save(const std::filesystem::path& home,
                                     core::files::FileSystem& fs) const;

    friend bool operator==(const ShellSettings&, const ShellSettings&) = default;
};

// Start at login as the system does it; implemented by the desktop host. Error texts pass through
// this module unchanged. Borrowed for one call, never kept.
class AutostartControl {
  public:
    virtual ~AutostartControl() = default;
    // Whether start at login is on now.
    virtual Expected<bool, std::string> is_enabled() = 0;
    // Switches start at login on (true) or off (false).
    virtual Expected<void, std::string> set(bool enabled) = 0;

  protected:
    AutostartControl() = default;
    AutostartControl(const AutostartControl&) = default;
    AutostartControl& operator=(const AutostartControl&) = default;
};

// The outcome of the first-run rule.
struct AutostartInit {
    enum class Kind { EnabledOnFirstRun, LeftAsIs };
    Kind kind = Kind::EnabledOnFirstRun;
    bool enabled = true;  // LeftAsIs: the state that is_enabled reported

    static AutostartInit enabled_on_first_run() { return {Kind::EnabledOnFirstRun, true}; }
    static AutostartInit left_as_is(bool enabled) { return {Kind::LeftAsIs, enabled}; }

    // "EnabledOnFirstRun", "LeftAsIs(true)" or "LeftAsIs(false)" (for "autostart init {}").
    std::string text() const;

    friend bool operator==(const AutostartInit&, const AutostartInit&) = default;
};

// First-run rule. Decided before: report is_enabled as LeftAsIs (nothing switched or written).
// Otherwise switch on (on error: nothing changes, the next start tries again), set the flag and
// save (on error: the flag stays true in memory, start at login stays on) and report
// EnabledOnFirstRun without re-reading the state.
Expected<AutostartInit, std::string> init_autostart(AutostartControl& control,
                                                    ShellSettings& settings,
                                                    const std::filesystem::path& home,
                                                    core::files::FileSystem& fs);

// The user's switch: set(enabled) (on error nothing changes), then set the flag whatever `enabled`
// was and save (on error the system's state is already changed), then return is_enabled as it now
// reports (the re-read state, not the requested one, or its error).
Expected<bool, std::string> set_autostart(AutostartControl& control, ShellSettings& settings,
                                          const std::filesystem::path& home, bool enabled,
                                          core::files::FileSystem& fs);

}  // namespace corvane::shell::settings
