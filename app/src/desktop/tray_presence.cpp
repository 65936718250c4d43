#include "tray_presence.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QSystemTrayIcon>
#include <utility>

#include "x11_tray.h"

namespace corvane::app::desktop {

TrayPresence::TrayPresence(std::function<void(bool)> on_change, QObject* parent)
    : QObject(parent),
      on_change_(std::move(on_change)),
      available_(QSystemTrayIcon::isSystemTrayAvailable()) {
    qApp->installEventFilter(this);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto* watcher =
            new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), bus,
                                    QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayPresence::recheck);
    }
}

bool TrayPresence::eventFilter(QObject* watched, QEvent* event) {
    // Qt's X11 tray icon follows the tray manager's selection itself: it shows a new icon widget
    // when a manager comes and hides and deletes it when the manager goes. A panel that only
    // unmaps the icon leaves the tray there, which the check below tells.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
        is_x11_tray_icon(watched)) {
        recheck();
    }
    return false;
}

void TrayPresence::recheck() {
    const bool now = QSystemTrayIcon::isSystemTrayAvailable();
    if (now == available_) return;
    available_ = now;
    if (on_change_) on_change_(now);
}

}  // namespace corvane::app::desktop
