// What setup asks of the shell: command state, tray menu and tray icon.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSystemTrayIcon>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvane/app/setup_host.h"
#include "qt_application.h"

class QMenu;

namespace corvane::app::desktop {

class X11TrayIconFilter;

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
    // Whether the desktop prefers a dark appearance (false until told): the tray icon is drawn for
    // it where the panel tells nothing of its own colours (see tray_icon_for); the icon already
    // built is redrawn.
    void follow_appearance(bool dark);

  private:
    void on_activated(QSystemTrayIcon::ActivationReason reason);
    void report(const TrayEvent& event);
    void redraw_icon();
    QIcon current_icon();

    // What the tray icon is drawn for: the appearance and the panel's foreground colour, if told.
    struct IconLook {
        bool dark = false;
        std::optional<QRgb> foreground;
        bool operator==(const IconLook&) const = default;
    };
    // Light and dark, each on a panel or two.
    static constexpr std::size_t kDrawnIcons = 4;

    QtApplication& app_;
    QByteArray tray_png_;
    std::shared_ptr<AppState> state_;
    std::vector<MenuItemSpec> items_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    X11TrayIconFilter* x11_ = nullptr;
    TrayIconSpec spec_;
    QImage tray_image_;
    std::vector<std::pair<IconLook, QIcon>> icons_;
    bool dark_ = false;
};

}  // namespace corvane::app::desktop
