/*
 * Collects what setup makes through the SetupHost interface: menu items are gathered, built into
 * the tray's menu, and then the icon is shown. The tray is made at construction with handlers that
 * read spec_ and state_ at each call, so they use whatever setup stored last.
 */
#include "qt_setup_host.h"

#include <utility>

#include "corvane/app/window_events.h"

namespace corvane::app::desktop {

QtSetupHost::QtSetupHost(QtApplication& app, QByteArray tray_png, QObject* parent)
    : QObject(parent),
      app_(app),
      tray_(new QtTray(std::move(tray_png),
                       QtTray::Handlers{[this](const MenuEvent& event) {
                                            if (spec_.on_menu) spec_.on_menu(app_, event);
                                        },
                                        [this](const TrayEvent& event) { report(event); },
                                        [this](bool available) {
                                            if (state_) on_tray_change(app_, *state_, available);
                                        }},
                       this)) {}

QtSetupHost::~QtSetupHost() = default;

Expected<void, std::string> QtSetupHost::create_menu_item(const MenuItemSpec& item) {
    // An item without an id is refused and not kept.
    if (item.id.empty()) return unexpected(std::string("a menu item needs an id"));
    items_.push_back(item);
    return {};
}

Expected<void, std::string> QtSetupHost::create_menu() {
    tray_->build_menu(items_);
    return {};
}

Expected<void, std::string> QtSetupHost::build_tray_icon(const TrayIconSpec& spec) {
    if (tray_->menu() == nullptr)
        return unexpected(std::string("the tray icon needs its menu first"));
    // The spec is stored before show() so that events from the shown icon reach its handlers.
    spec_ = spec;
    tray_->show(spec.tooltip, spec.icon_as_template);
    return {};
}

void QtSetupHost::report(const TrayEvent& event) {
    if (spec_.on_tray) spec_.on_tray(app_, event);
}

}  // namespace corvane::app::desktop
