// What setup asks of the Qt shell: the application, the command state, the tray's menu and icon.
#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvane/app/setup_host.h"
#include "qt_application.h"
#include "qt_tray.h"

namespace corvane::app::desktop {

// Keeps what setup creates (command state, menu items, the tray) until the program ends, and hands
// what the tray reports to the handlers of the TrayIconSpec it was built with. UI thread only.
class QtSetupHost final : public QObject, public SetupHost {
    Q_OBJECT
  public:
    QtSetupHost(QtApplication& app, QByteArray tray_png, QObject* parent = nullptr);
    ~QtSetupHost() override;

    Application& app() override { return app_; }
    void store_state(std::shared_ptr<AppState> state) override { state_ = std::move(state); }
    Expected<void, std::string> create_menu_item(const MenuItemSpec& item) override;
    Expected<void, std::string> create_menu() override;
    Expected<void, std::string> build_tray_icon(const TrayIconSpec& spec) override;

    // The stored command state; null until setup stored it.
    AppState* state() const { return state_.get(); }
    // The tray; its menu and icon are null until setup built them.
    QtTray& tray() { return *tray_; }

  private:
    void report(const TrayEvent& event);

    QtApplication& app_;
    std::shared_ptr<AppState> state_;
    std::vector<MenuItemSpec> items_;
    TrayIconSpec spec_;
    QtTray* tray_;  // a child of this object
};

}  // namespace corvane::app::desktop
