// Start-up of the desktop program: the minimized flag, the setup hook run once on the event-loop
// thread, and the body of the local HTTP API's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/app/application.h"
#include "corvane/app/tray.h"
#include "corvane/core/expected.h"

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

}  // namespace corvane::app
