// What a click on the tray icon tells the host.
#pragma once

#include <QEvent>
#include <QSystemTrayIcon>
#include <optional>

#include "corvane/app/tray.h"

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

// The host's tray event for a Qt activation, where the platform reports only finished clicks (the
// StatusNotifierItem tray's Activate, macOS): a click (Trigger) counts as the left button's
// release, which is what the host's click handler acts on.
TrayEvent tray_event_for(QSystemTrayIcon::ActivationReason reason);

}  // namespace corvane::app::desktop
