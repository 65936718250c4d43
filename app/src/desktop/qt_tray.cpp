#include "qt_tray.h"

#include <QAction>
#include <QMenu>
#include <cstdio>
#include <utility>

#include "immediate_exit.h"
#include "tray_clicks.h"
#include "tray_icon_image.h"
#include "tray_presence.h"
#include "x11_tray.h"

namespace corvane::app::desktop {

QtTray::QtTray(QByteArray tray_png, Handlers handlers, QObject* parent)
    : QObject(parent), tray_png_(std::move(tray_png)), handlers_(std::move(handlers)) {}

QtTray::~QtTray() = default;

void QtTray::build_menu(const std::vector<MenuItemSpec>& items) {
    menu_ = std::make_unique<QMenu>();
    for (const MenuItemSpec& item : items) {
        QAction* action = menu_->addAction(QString::fromStdString(item.text));
        action->setEnabled(item.enabled);
        connect(action, &QAction::triggered, this, [this, id = item.id] {
            if (handlers_.on_menu) handlers_.on_menu(MenuEvent{id});
        });
    }
}

void QtTray::show(const std::string& tooltip, bool as_template) {
    if (!tray_image_.loadFromData(tray_png_, "PNG")) {
        std::fputs("tray icon bytes decode\n", stderr);
        exit_immediately(101);
    }
    as_template_ = as_template;
    tray_ = new QSystemTrayIcon(current_icon(), this);
    tray_->setToolTip(QString::fromStdString(tooltip));
    tray_->setContextMenu(menu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, &QtTray::on_activated);
    // The X11 tray's icon is a widget of this process: its own mouse events report clicks, and
    // each panel that embeds it may publish its colours.
    x11_ = new X11TrayIconFilter(
        [this](const TrayEvent& event) {
            if (handlers_.on_tray) handlers_.on_tray(event);
        },
        [this] { redraw_icon(); }, this);
    tray_->show();
    x11_->watch_for_icon();
    // A tray that goes away while the program runs must not strand the window in it.
    new TrayPresence(
        [this](bool available) {
            if (handlers_.on_presence) handlers_.on_presence(available);
        },
        this);
}

void QtTray::follow_appearance(bool dark) {
    dark_ = dark;
    redraw_icon();
}

void QtTray::redraw_icon() {
    if (tray_ == nullptr) return;
    const QIcon icon = current_icon();
    if (icon.cacheKey() != tray_->icon().cacheKey()) tray_->setIcon(icon);
}

QIcon QtTray::current_icon() {
    const std::optional<QColor> foreground =
        x11_tray_icon_exists() ? x11_tray_foreground() : std::nullopt;
    const IconLook look{dark_, foreground ? std::optional<QRgb>(foreground->rgba()) : std::nullopt};
    // The icons already drawn are used again: a new icon for every change of the scheme keeps
    // memory (the drawn icon's cached pixmaps) that an icon used again does not.
    for (const auto& [drawn, icon] : icons_) {
        if (drawn == look) return icon;
    }
    if (icons_.size() >= kDrawnIcons) icons_.erase(icons_.begin());
    icons_.emplace_back(look, tray_icon_for(tray_image_, as_template_, system_recolours_templates(),
                                            dark_, foreground));
    return icons_.back().second;
}

void QtTray::on_activated(QSystemTrayIcon::ActivationReason reason) {
    // On the X11 tray Qt activates on the press; that icon's own mouse events report instead.
    if (x11_tray_icon_exists()) return;
    if (handlers_.on_tray) handlers_.on_tray(tray_event_for(reason));
}

}  // namespace corvane::app::desktop
