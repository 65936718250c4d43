// What the desktop host keeps for its page commands, stored once by start-up and never replaced.
#pragma once

#include <string>
#include <utility>

#include "corvane/shell/guarded.h"
#include "corvane/shell/runtime/assemble.h"
#include "corvane/shell/settings.h"

namespace corvane::app {

struct AppState {
    AppState(shell::runtime::Assembled assembled, shell::settings::ShellSettings loaded)
        : rt(std::move(assembled)),
          settings(loaded, std::string(shell::settings::kSettingsPoisoned)) {}

    // The assembled runtime: its home directory for log lines and the settings file, its shared
    // web state for the runtime operations.
    shell::runtime::Assembled rt;
    // The settings record. Only cmd_set_autostart locks it, on the event-loop thread; a poisoned
    // lock ends that thread with "settings poisoned".
    shell::Guarded<shell::settings::ShellSettings> settings;
};

}  // namespace corvane::app
