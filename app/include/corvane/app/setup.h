// Start-up of the desktop program: the minimized flag, the setup hook run once on the event-loop
// thread, and the body of the local HTTP API's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/app/application.h"
#include "corvane/app/env.h"
#include "corvane/app/single_instance.h"
#include "corvane/app/tray.h"
#include "corvane/core/expected.h"
#include "corvane/shell/runtime/assemble.h"

namespace corvane::app {

struct AppState;

// True when any argument, argv[0] included, is exactly "--minimized".
bool minimized_flag(const std::vector<std::string>& args);

struct MenuItemSpec {
    std::string id;
    std::string text;
    bool enabled = true;  // no keyboard shortcut, always
};

struct TrayIconSpec {
    std::string tooltip;
    bool icon_as_template = true;
    std::function<void(Application&, const MenuEvent&)> on_menu;
    std::function<void(Application&, const TrayEvent&)> on_tray;
};

// What setup asks of the desktop shell while it starts. Implemented by the Qt adapter; called on
// the event-loop thread during setup_app only.
class SetupHost {
  public:
    virtual ~SetupHost() = default;

    virtual Application& app() = 0;

    // Keeps the command state for the life of the process; called once, before the tray is built.
    virtual void store_state(std::shared_ptr<AppState> state) = 0;

    // Creates one menu item; the items are remembered in creation order.
    virtual Expected<void, std::string> create_menu_item(const MenuItemSpec& item) = 0;
    // Creates the tray menu from the items created so far, in that order.
    virtual Expected<void, std::string> create_menu() = 0;
    // Builds the tray icon with the compiled template image and the menu just created. An image
    // that cannot be decoded stops the program with "tray icon bytes decode". The adapter keeps
    // the icon until the program ends.
    virtual Expected<void, std::string> build_tray_icon(const TrayIconSpec& spec) = 0;
};

// What the running instance does when a second launch reaches it: bring the main window forward.
// The message (arguments, working directory) is not used, so a second launch with "--minimized"
// shows the window too. Call it on the event-loop thread: the single-instance listener only queues
// it there.
void on_second_instance(Application& app, const InstanceMessage& message);

// What setup takes from outside the shell, replaceable in tests.
struct Startup {
    // Builds the runtime; by default runtime::assemble with kVersion and the process environment.
    std::function<shell::runtime::Assembled()> assemble;
    // Starts debug_web_thread on a detached thread of its own (default stack, no name) and returns
    // at once.
    std::function<void(std::filesystem::path home, shell::web::SharedWebState web,
                       std::uint16_t port)>
        start_web;
    // The environment read for the tray menu's language.
    EnvLookup env;
};

// The real runtime, thread and environment.
Startup default_startup();

// The setup hook, run once on the event-loop thread when the loop is ready and the window "main"
// exists (hidden). In this order: assemble the runtime; log "start mode=gui minimized={}"; load the
// settings and apply the first-run start-at-login rule through a PluginAutostart, logging
// "autostart init {}" or "autostart init failed: {}" and going on either way; start the local HTTP
// API's thread; store the AppState; create the menu items "open" and "quit" with the tray labels
// and the menu; build the tray icon (tooltip "Corvane", template image, on_menu_event and
// on_tray_event); show the main window unless `minimized`. A refusal of the shell (menu item, menu,
// tray icon) ends setup with that error, which the caller treats as fatal.
Expected<void, std::string> setup_app(bool minimized, SetupHost& host, const Startup& startup);

// The body of the local HTTP API's thread: binds 127.0.0.1:`port` and serves for the life of the
// process. A bind failure is the log line "debug web bind failed: {error}" and the thread's end;
// nothing else is told. A poisoned web state ends the thread by ThreadEnded (run it inside
// shell::run_thread).
void debug_web_thread(const std::filesystem::path& home, shell::web::SharedWebState web,
                      std::uint16_t port);

}  // namespace corvane::app
