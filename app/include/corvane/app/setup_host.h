// What setup asks of the desktop shell while it starts: the application, a place to keep the
// command state, the tray menu and the tray icon. Implemented by the Qt adapter.
#pragma once

#include <memory>
#include <string>

#include "corvane/app/application.h"
#include "corvane/app/tray.h"
#include "corvane/core/expected.h"

namespace corvane::app {

struct AppState;

// Called on the event-loop thread during setup_app only.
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
