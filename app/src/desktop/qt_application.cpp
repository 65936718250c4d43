#include "qt_application.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <cstdio>

#include "immediate_exit.h"

namespace corvane::app::desktop {

QtApplication::QtApplication(MainWindow* main, std::unique_ptr<AutostartService> autostart,
                             std::function<void()> before_exit)
    : main_(std::string(kMainWindow), main),
      autostart_(std::move(autostart)),
      before_exit_(std::move(before_exit)) {}

Window* QtApplication::window(std::string_view label) { return label == main_.label() ? &main_ : nullptr; }

void QtApplication::exit(int code) {
    if (before_exit_) before_exit_();
    QCoreApplication::exit(code);
}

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
    QPixmap image;
    if (!image.loadFromData(tray_png_, "PNG")) {
        std::fputs("tray icon bytes decode\n", stderr);
        exit_immediately(101);
    }
    spec_ = spec;
    QIcon icon(image);
    icon.setIsMask(spec.icon_as_template);  // a template image: recoloured by the system where it can
    tray_ = new QSystemTrayIcon(icon, this);
    tray_->setToolTip(QString::fromStdString(spec.tooltip));
    tray_->setContextMenu(menu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, &QtSetupHost::on_activated);
    tray_->show();
    return {};
}

void QtSetupHost::on_activated(QSystemTrayIcon::ActivationReason reason) {
    if (spec_.on_tray) spec_.on_tray(app_, tray_event_for(reason));
}

TrayEvent tray_event_for(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            return {TrayEventKind::Click, MouseButton::Left, ButtonState::Up};
        case QSystemTrayIcon::DoubleClick:
            return {TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up};
        case QSystemTrayIcon::MiddleClick:
            return {TrayEventKind::Click, MouseButton::Middle, ButtonState::Up};
        case QSystemTrayIcon::Context:
        case QSystemTrayIcon::Unknown:
            break;
    }
    // The context menu opens itself; the click handler only sees that the right button was used.
    return {TrayEventKind::Click, MouseButton::Right, ButtonState::Up};
}

}  // namespace corvane::app::desktop
