// What the host does with the main window when the shell reports on it: a close request puts it
// away (into the tray, or into the task bar where there is no tray), the tray coming or going is
// followed, a second launch brings it forward.
//
// Thread: the event-loop thread (see application.h).
#pragma once

#include <string>

#include "corvane/app/application.h"
#include "corvane/app/single_instance.h"

namespace corvane::app {

struct AppState;

// A close request of the main window is cancelled, and the window hidden when the desktop has a
// tray now; without one it is minimized instead, so that its task bar entry can bring it back.
// Everything else is left to the shell.
void on_window_event(Application& app, Window& window, const WindowEvent& event);

// The log line that says whether the program runs with a tray: "tray available", or "tray
// unavailable: closing the window minimizes it".
std::string tray_line(bool available);

// The desktop's tray came (`available`) or went while the program runs: logs tray_line in the
// home of `state`, and when the tray went, a main window that is hidden (it was in the tray) is
// minimized into the task bar.
void on_tray_change(Application& app, const AppState& state, bool available);

// What the running instance does when a second launch reaches it: bring the main window forward.
// The message (arguments, working directory) is not used, so a second launch with "--minimized"
// shows the window too. Call it on the event-loop thread: the single-instance listener only queues
// it there.
void on_second_instance(Application& app, const InstanceMessage& message);

}  // namespace corvane::app
