// The host's view of the running Qt application, and what setup asks of the shell: command state,
// tray menu and tray icon.
#pragma once

#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "corvane/app/application.h"
#include "corvane/app/autostart.h"
#include "corvane/app/setup.h"
#include "main_window.h"

class QMenu;

namespace corvane::app::desktop {

// Tells press from release on a tray icon that is a widget of this process (the X11 tray's embedded
// icon, whose activation Qt reports on the press). Fed the icon's own mouse events in order; gives
// the host's tray event for each. A release is a click only after a press on the icon that was not
// the second press of a double click, and only when it happens over the icon.
class TrayClicks {
  public:
    std::optional<TrayEvent> on_mouse(QEvent::Type type, Qt::MouseButton button, bool over_icon);

  private:
    std::optional<TrayEventKind> pressed_;
};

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

  public Q_SLOTS:
    // Whether the desktop prefers a dark appearance (false until told). Where the system does not
    // recolour template images, the tray image is drawn light on a dark desktop and dark on a
    // light one; the icon already built is redrawn.
    void follow_appearance(bool dark);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void on_activated(QSystemTrayIcon::ActivationReason reason);
    void report(const TrayEvent& event);
    QIcon current_icon() const;

    QtApplication& app_;
    QByteArray tray_png_;
    std::shared_ptr<AppState> state_;
    std::vector<MenuItemSpec> items_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    TrayIconSpec spec_;
    QImage tray_image_;
    bool dark_ = false;
    TrayClicks clicks_;
};

// The host's tray event for a Qt activation, where the platform reports only finished clicks (the
// StatusNotifierItem tray's Activate, macOS): a click (Trigger) counts as the left button's
// release, which is what the host's click handler acts on.
TrayEvent tray_event_for(QSystemTrayIcon::ActivationReason reason);

// Whether the platform recolours template (mask) images for its menu bar: macOS only.
bool system_recolours_templates();

// The tray icon made from the template image `mask` (black shapes on transparency). As a template
// where the system recolours templates; elsewhere the same shapes drawn in a colour that contrasts
// with the panel: light when the desktop prefers a dark appearance, dark otherwise.
QIcon tray_icon_for(const QImage& mask, bool as_template, bool recolours_templates, bool dark);

}  // namespace corvane::app::desktop
