// Start at login: one service with is-enabled, enable and disable over a per-user entry that runs
// the program with "--minimized". The entry file is the source of truth: enabled exactly when it
// exists. Error texts are complete sentences for the user and carry no prefix of their own.
//
// Thread: any one thread at a time; the implementations keep no state besides their paths.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "corvane/core/expected.h"
#include "corvane/core/file_system.h"
#include "corvane/shell/env.h"

namespace corvane::app {

class AutostartService {
  public:
    virtual ~AutostartService() = default;

    // Whether the entry file exists; an error only when its presence cannot be determined.
    virtual Expected<bool, std::string> is_enabled() = 0;
    // Writes the entry (atomically: temporary file, sync, rename), creating its folder when
    // missing; an entry that is a symbolic link stays one, and the file it names is replaced.
    // Refuses a program path that is not absolute or does not exist.
    virtual Expected<void, std::string> enable() = 0;
    // Deletes the entry; a missing entry is success.
    virtual Expected<void, std::string> disable() = 0;
};

// Start at login through one entry file, enabled exactly when the file exists; the platforms differ
// only in where the entry lives (launch_agent_path, xdg_autostart_path) and what it says (`render`:
// launch_agent_plist, xdg_autostart_entry), which is given the canonical (absolute,
// symbolic-link-free) path of `program`.
class EntryFileAutostart final : public AutostartService {
  public:
    using Render = std::string (*)(const std::string& program);

    // An empty `entry` means the home folder is unknown: every operation reports that. The entry's
    // folder and file are reached through `fs`, which must outlive the service.
    EntryFileAutostart(std::filesystem::path entry, std::filesystem::path program, Render render,
                       core::files::FileSystem& fs = core::files::posix_file_system());

    const std::filesystem::path& entry_path() const { return entry_; }

    Expected<bool, std::string> is_enabled() override;
    Expected<void, std::string> enable() override;
    Expected<void, std::string> disable() override;

  private:
    core::files::FileSystem* fs_;
    std::filesystem::path entry_;
    std::filesystem::path program_;
    Render render_;
};

// The launchd agent: {user_home}/Library/LaunchAgents/Corvane.plist; empty when `user_home` is.
std::filesystem::path launch_agent_path(const std::filesystem::path& user_home);
// The XDG autostart entry: {autostart_dir}/Corvane.desktop; empty when `autostart_dir` is.
std::filesystem::path xdg_autostart_path(const std::filesystem::path& autostart_dir);

// The plist text for `program` (already canonical): its ProgramArguments are `program`, then
// "--minimized". Values are XML-escaped.
std::string launch_agent_plist(const std::string& program);
// The desktop entry text for `program` (already canonical), whose Exec runs `program`, quoted as
// desktop entries require, then --minimized.
std::string xdg_autostart_entry(const std::string& program);
// One Exec argument quoted per the desktop entry format (quoting, then string escaping).
std::string quote_exec_argument(const std::string& argument);

// $XDG_CONFIG_HOME/autostart when that is set to an absolute path, else {home}/.config/autostart.
std::filesystem::path xdg_autostart_dir(const shell::Environment& env,
                                        const std::filesystem::path& home);

// The service of this platform (launch agent on macOS, XDG entry elsewhere) for the running
// executable. Never null; when the executable or the home folder cannot be determined its
// operations report that as their error.
std::unique_ptr<AutostartService> make_autostart_service(const shell::Environment& env);

}  // namespace corvane::app
