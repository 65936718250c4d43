// The X11 (XEmbed) tray as this program meets it: Qt's embedded icon widget, an application-wide
// event filter on that widget, and the panel colours that the tray manager publishes.
#pragma once

#include <QColor>
#include <QObject>
#include <functional>
#include <optional>

#include "corvane/app/tray.h"
#include "tray_clicks.h"

namespace corvane::app::desktop {

// Whether `object` is the X11 tray's embedded icon: a top-level widget of Qt's private class
// QSystemTrayIconSys (looked up by name; checked with Qt 6.4).
bool is_x11_tray_icon(const QObject* object);

// Whether such a widget exists now.
bool x11_tray_icon_exists();

// The panel's foreground colour as the X11 tray manager publishes it (the first colour of
// _NET_SYSTEM_TRAY_COLORS on the window that owns _NET_SYSTEM_TRAY_S<screen>); nullopt when the
// program does not run on X11, no tray manager runs or it publishes no colours.
std::optional<QColor> x11_tray_foreground();

// Watches every object of the application for the X11 tray's icon widget, which Qt creates and
// recreates as tray managers come and go: its mouse events (tracked by TrayClicks) go to `on_tray`,
// and each time it is shown (embedded in a panel) `on_shown` runs. Installed on the application at
// construction. Where the program runs on X11, a tray manager is there, no StatusNotifierItem
// watcher is and no such widget shows within a few seconds of watch_for_icon(), one line on
// stderr says so: Qt's private class has changed, and clicks on the icon go unseen.
class X11TrayIconFilter final : public QObject {
    Q_OBJECT
  public:
    X11TrayIconFilter(std::function<void(const TrayEvent&)> on_tray, std::function<void()> on_shown,
                      QObject* parent = nullptr);

    // The tray icon has been asked to show: checks later that its widget appeared.
    void watch_for_icon();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void(const TrayEvent&)> on_tray_;
    std::function<void()> on_shown_;
    TrayClicks clicks_;
    bool checked_ = false;
};

}  // namespace corvane::app::desktop
