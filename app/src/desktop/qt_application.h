// The host's view of the running Qt application.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "corvane/app/application.h"
#include "corvane/app/autostart.h"
#include "main_window.h"

namespace corvane::app::desktop {

// Owns the main window's adapter and the start-at-login service for the life of the process.
// UI thread only.
class QtApplication final : public Application {
  public:
    // `before_exit` runs in exit(), before the event loop is asked to end: what must stop before
    // the program starts ending (answering second launches) stops there.
    QtApplication(MainWindow* main, std::unique_ptr<AutostartService> autostart,
                  std::function<void()> before_exit = {});

    Window* window(std::string_view label) override;
    void exit(int code) override;
    AutostartService& autostart() override { return *autostart_; }
    // Asked of Qt each time: the X11 tray's manager or the StatusNotifierItem watcher, now.
    bool tray_available() override;

  private:
    QtWindow main_;
    std::unique_ptr<AutostartService> autostart_;
    std::function<void()> before_exit_;
};

}  // namespace corvane::app::desktop
