#include "qt_setup_host.h"

#include <QAction>
#include <QMenu>
#include <cstdio>
#include <utility>

#include "corvane/app/window_events.h"
#include "immediate_exit.h"
#include "tray_clicks.h"
#include "tray_icon_image.h"
#include "tray_presence.h"
#include "x11_tray.h"

namespace corvane::app::desktop {

QtSetupHost::QtSetupHost(QtApplication& app, QByteArray tray_png, QObject* parent)
    : QObject(parent), app_(app), tray_png_(std::move(tray_png)) {}

QtSetupHost::~QtSetupHost() = default;

Expected<void, std::string> QtSetupHost::create_menu_item(const MenuItemSpec& item) {
    if (item.id.empty()) return unexpected(std::string("a menu item needs an id"));
    items_.push_back(item);
    return {};
}

Expected<void, std::string> QtSetupHost::create_menu() {
    menu_ = std::make_unique<QMenu>();
    for (const MenuItemSpec& item : items_) {
        QAction* action = menu_->addAction(QString::fromStdString(item.text));
        action->setEnabled(item.enabled);
        connect(action, &QAction::triggered, this, [this, id = item.id] {
            if (spec_.on_menu) spec_.on_menu(app_, MenuEvent{id});
        });
    }
    return {};
}

Expected<void, std::string> QtSetupHost::build_tray_icon(const TrayIconSpec& spec) {
    if (!menu_) return unexpected(std::string("the tray icon needs its menu first"));
    if (!tray_image_.loadFromData(tray_png_, "PNG")) {
        std::fputs("tray icon bytes decode\n", stderr);
        exit_immediately(101);
    }
    spec_ = spec;
    tray_ = new QSystemTrayIcon(current_icon(), this);
    tray_->setToolTip(QString::fromStdString(spec.tooltip));
    tray_->setContextMenu(menu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, &QtSetupHost::on_activated);
    // The X11 tray's icon is a widget of this process: its own mouse events report clicks, and
    // each panel that embeds it may publish its colours.
    x11_ = new X11TrayIconFilter([this](const TrayEvent& event) { report(event); },
                                 [this] { redraw_icon(); }, this);
    tray_->show();
    x11_->watch_for_icon();
    // A tray that goes away while the program runs must not strand the window in it.
    new TrayPresence(
        [this](bool available) {
            if (state_) on_tray_change(app_, *state_, available);
        },
        this);
    return {};
}

void QtSetupHost::follow_appearance(bool dark) {
    dark_ = dark;
    redraw_icon();
}

void QtSetupHost::redraw_icon() {
    if (tray_ == nullptr) return;
    const QIcon icon = current_icon();
    if (icon.cacheKey() != tray_->icon().cacheKey()) tray_->setIcon(icon);
}

QIcon QtSetupHost::current_icon() {
    const std::optional<QColor> foreground =
        x11_tray_icon_exists() ? x11_tray_foreground() : std::nullopt;
    const IconLook look{dark_, foreground ? std::optional<QRgb>(foreground->rgba()) : std::nullopt};
    // The icons already drawn are used again: a new icon for every change of the scheme keeps
    // memory (the drawn icon's cached pixmaps) that an icon used again does not.
    for (const auto& [drawn, icon] : icons_) {
        if (drawn == look) return icon;
    }
    if (icons_.size() >= kDrawnIcons) icons_.erase(icons_.begin());
    icons_.emplace_back(look, tray_icon_for(tray_image_, spec_.icon_as_template,
                                            system_recolours_templates(), dark_, foreground));
    return icons_.back().second;
}

void QtSetupHost::on_activated(QSystemTrayIcon::ActivationReason reason) {
    // On the X11 tray Qt activates on the press; that icon's own mouse events report instead.
    if (x11_tray_icon_exists()) return;
    report(tray_event_for(reason));
}

void QtSetupHost::report(const TrayEvent& event) {
    if (spec_.on_tray) spec_.on_tray(app_, event);
}

}  // namespace corvane::app::desktop
