/*
 * Adapts the running Qt application to the host's Application interface: the single main window
 * found by its label, tray availability asked of Qt, and an exit that runs the given hook first.
 */
#include "qt_application.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <string>
#include <utility>

#include "corvane/app/tray.h"

namespace corvane::app::desktop {

QtApplication::QtApplication(MainWindow* main, std::unique_ptr<AutostartService> autostart,
                             std::function<void()> before_exit)
    : main_(std::string(kMainWindow), main),
      autostart_(std::move(autostart)),
      before_exit_(std::move(before_exit)) {}

Window* QtApplication::window(std::string_view label) {
    // Any label but the main window's gives null.
    return label == main_.label() ? &main_ : nullptr;
}

bool QtApplication::tray_available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtApplication::exit(int code) {
    if (before_exit_) before_exit_();
    QCoreApplication::exit(code);
}

}  // namespace corvane::app::desktop
