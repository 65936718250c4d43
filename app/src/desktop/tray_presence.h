// Whether the desktop has a tray, followed while the program runs.
#pragma once

#include <QObject>
#include <functional>

namespace corvane::app::desktop {

// Follows QSystemTrayIcon::isSystemTrayAvailable() without polling. It is asked again when the X11
// tray's icon widget is shown or hidden (Qt's X11 tray icon makes it when a tray manager comes and
// drops it when the manager goes; see x11_tray.h) and when the StatusNotifierItem watcher appears
// on or leaves the session bus. `on_change` runs with the new answer each time it differs from the
// last one. Create it after the tray icon has been shown. Needs the QApplication; UI thread only.
class TrayPresence final : public QObject {
    Q_OBJECT
  public:
    explicit TrayPresence(std::function<void(bool available)> on_change, QObject* parent = nullptr);

    bool available() const { return available_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void recheck();

    std::function<void(bool)> on_change_;
    bool available_ = false;
};

}  // namespace corvane::app::desktop
