// The runtime folder that Qt and the web engine get. Qt checks XDG_RUNTIME_DIR as a login session
// makes it (set, a folder, the user's own, mode 0700) and prints its own warnings on the terminal
// when it is not; the program's own check of that folder (instance_dir) already decides where the
// single-instance socket goes. Where that check refuses the folder, Qt is given a private folder of
// the user's instead, and so prints nothing.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "corvane/shell/env.h"

namespace corvane::app {

// One variable to set in the process environment.
struct EnvSetting {
    std::string name;
    std::string value;

    bool operator==(const EnvSetting&) const = default;
};

// What to set so that Qt finds a private runtime folder: nothing when XDG_RUNTIME_DIR passes
// instance_dir's check. Otherwise XDG_RUNTIME_DIR becomes "{tmp}/runtime-{uid}", made if absent
// (own_private_folder), or a fresh "{tmp}/runtime-{uid}-XXXXXX" when another user holds that name;
// and what the session keeps in the folder it named stays reachable: a relative WAYLAND_DISPLAY
// becomes the absolute path in that folder, and its "bus" socket becomes DBUS_SESSION_BUS_ADDRESS
// when that is not set (the bus library would otherwise look for it in the new folder). Nothing
// when no private folder can be made.
std::vector<EnvSetting> private_runtime_env(const shell::Environment& env,
                                            const std::filesystem::path& tmp);

}  // namespace corvane::app
