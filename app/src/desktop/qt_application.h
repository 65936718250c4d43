// The host's view of the running Qt application, and what setup asks of the shell: command state,
// tray menu and tray icon.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <vector>

#include "corvane/app/application.h"
#include "corvane/app/autostart.h"
#include "corvane/app/setup.h"
#include "main_window.h"

class QMenu;

namespace corvane::app::desktop {

// Owns the main window's adapter and the start-at-login service for the life of the process.
// UI thread only.
class QtApplication final : public Application {
public:
    // `before_exit` runs in exit(), before the event loop is asked to end: what must stop before
    // the program starts ending (answering second launches) stops there.
    QtApplication(MainWindow* main, std::unique_ptr<AutostartService> autostart,
                  std::function<void()> before_exit = {});

    Window* window(std::string_view label) override;
    void exit(int code) override;
    AutostartService& autostart() override { return *autostart_; }

private:
    QtWindow main_;
    std::unique_ptr<AutostartService> autostart_;
    std::function<void()> before_exit_;
};

// Keeps what setup creates (command state, menu, tray icon) until the program ends. UI thread only.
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
    // The menu and the tray icon once built; null before.
    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* tray_icon() const { return tray_; }

private:
    void on_activated(QSystemTrayIcon::ActivationReason reason);

    QtApplication& app_;
    QByteArray tray_png_;
    std::shared_ptr<AppState> state_;
    std::vector<MenuItemSpec> items_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    TrayIconSpec spec_;
};

// The host's tray event for a Qt activation. A click (Trigger) is the left button's release: that
// is what the host's click handler acts on.
TrayEvent tray_event_for(QSystemTrayIcon::ActivationReason reason);

}  // namespace corvane::app::desktop
