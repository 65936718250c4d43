// The tray icon and its menu: the icon drawn for the panel and the appearance, the X11 tray's own
// clicks, and whether a tray is there at all.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSystemTrayIcon>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvane/app/tray.h"

class QMenu;

namespace corvane::app::desktop {

class X11TrayIconFilter;

// Builds the menu and then the icon, and keeps both until the program ends. What the user does
// with them goes to the handlers given at construction; none of them is called before show().
// UI thread only.
class QtTray final : public QObject {
    Q_OBJECT
  public:
    struct Handlers {
        std::function<void(const MenuEvent&)> on_menu;    // an item of the menu was chosen
        std::function<void(const TrayEvent&)> on_tray;    // a button went down or up on the icon
        std::function<void(bool available)> on_presence;  // a tray came or went while running
    };

    // `tray_png`: the template image (black shapes on transparency) as PNG bytes.
    QtTray(QByteArray tray_png, Handlers handlers, QObject* parent = nullptr);
    ~QtTray() override;

    // Makes the menu of `items`, in their order.
    void build_menu(const std::vector<MenuItemSpec>& items);
    // Shows the icon with `tooltip` and the menu built before (which must exist), drawn from the
    // template image (`as_template`: see tray_icon_for). Image bytes that cannot be decoded stop
    // the program with "tray icon bytes decode". Then follows the tray's presence.
    void show(const std::string& tooltip, bool as_template);

    // The menu and the icon once built; null before.
    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* icon() const { return tray_; }

  public Q_SLOTS:
    // Whether the desktop prefers a dark appearance (false until told): the icon is drawn for it
    // where the panel tells nothing of its own colours (see tray_icon_for); the icon already shown
    // is redrawn.
    void follow_appearance(bool dark);

  private:
    void on_activated(QSystemTrayIcon::ActivationReason reason);
    void redraw_icon();
    QIcon current_icon();

    // What the icon is drawn for: the appearance and the panel's foreground colour, if told.
    struct IconLook {
        bool dark = false;
        std::optional<QRgb> foreground;
        bool operator==(const IconLook&) const = default;
    };
    // Light and dark, each on a panel or two.
    static constexpr std::size_t kDrawnIcons = 4;

    QByteArray tray_png_;
    Handlers handlers_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    X11TrayIconFilter* x11_ = nullptr;
    bool as_template_ = false;
    QImage tray_image_;
    std::vector<std::pair<IconLook, QIcon>> icons_;
    bool dark_ = false;
};

}  // namespace corvane::app::desktop
