// The part of the desktop shell that the host's logic drives: the application and its windows.
// The Qt adapters implement these; tests implement them with fakes.
//
// Thread: every operation here is called on the event-loop thread only. Work that arises on another
// thread (the single-instance listener) is queued onto the event-loop thread by the adapter.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "corvane/core/expected.h"

namespace corvane::app {

class AutostartService;

// The outcome of a window operation. It may fail; the handlers of this layer ignore it.
using WindowResult = Expected<void, std::string>;
// A query to the shell: the answer or the shell's error text.
using Query = Expected<bool, std::string>;

// One window of the application, found by its label.
class Window {
  public:
    virtual ~Window() = default;

    virtual std::string_view label() const = 0;

    virtual WindowResult unminimize() = 0;
    // Minimizes the window into the task bar or dock, showing it there first when it is hidden.
    virtual WindowResult minimize() = 0;
    virtual WindowResult show() = 0;
    virtual WindowResult hide() = 0;
    virtual WindowResult set_focus() = 0;
    virtual Query is_minimized() = 0;
    virtual Query is_visible() = 0;
};

enum class WindowEventKind {
    CloseRequested,
    Other,  // anything else the shell reports (moved, resized, focus, ...); ignored by the host
};

// An event of one window. For CloseRequested, cancel_close() keeps the window from closing; the
// adapter provides it and it must be callable once during the handler.
struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Other;
    std::function<void()> cancel_close;
};

// The running application, as the host's handlers see it. Owned by the adapter for the life of the
// process; the host only borrows it.
class Application {
  public:
    virtual ~Application() = default;

    // The window with this exact label, or nullptr when there is none. The pointer stays valid
    // until the program ends (windows are never destroyed while it runs).
    virtual Window* window(std::string_view label) = 0;

    // Ends the event loop; the process exits with `code`. Returns to the caller, which should do
    // nothing further of importance.
    virtual void exit(int code) = 0;

    // The start-at-login service registered at start; always present for the life of the process.
    virtual AutostartService& autostart() = 0;

    // Whether the desktop has a tray to hold the program's icon now. Without one, a hidden window
    // could only be brought back by launching the program again.
    virtual bool tray_available() = 0;
};

}  // namespace corvane::app
