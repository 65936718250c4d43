// Start-up of the desktop program: the minimized flag and the setup hook run once on the event-loop
// thread, with what it takes from outside the shell.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/app/setup_host.h"
#include "corvane/core/expected.h"
#include "corvane/shell/env.h"
#include "corvane/shell/runtime/assemble.h"

namespace corvane::app {

// True when any argument, argv[0] included, is exactly "--minimized".
bool minimized_flag(const std::vector<std::string>& args);

// What setup takes from outside the shell, replaceable in tests.
struct Startup {
    // Builds the runtime; by default runtime::assemble with kVersion and shell::posix_env().
    std::function<shell::runtime::Assembled()> assemble;
    // Starts the local HTTP API's thread for the assembled runtime and returns at once; by default
    // start_web_thread (web_thread.h).
    std::function<void(const shell::runtime::Assembled& rt)> start_web;
    // The environment read for the tray menu's language.
    shell::Environment env;
};

// The real runtime, thread and environment.
Startup default_startup();

// The setup hook, run once on the event-loop thread when the loop is ready and the window "main"
// exists (hidden). In this order: assemble the runtime; log "start mode=gui minimized={}"; load the
// settings and apply the first-run start-at-login rule through a PluginAutostart, logging
// "autostart init {}" or "autostart init failed: {}" and going on either way; start the local HTTP
// API's thread; store the AppState; create the menu items "open" and "quit" with the tray labels
// and the menu; build the tray icon (tooltip "Corvane", template image, on_menu_event and
// on_tray_event); where the desktop has no tray, log tray_line(false) (window_events.h); show the
// main window unless `minimized`, and when `minimized` with no tray, minimize it into the task bar
// instead of leaving it hidden. A refusal of the shell (menu item, menu, tray icon) ends setup with
// that error, which the caller treats as fatal.
Expected<void, std::string> setup_app(bool minimized, SetupHost& host, const Startup& startup);

}  // namespace corvane::app
