// What the host does with the main window when the shell reports on it: a close request hides it,
// a second launch brings it forward.
//
// Thread: the event-loop thread (see application.h).
#pragma once

#include "corvane/app/application.h"
#include "corvane/app/single_instance.h"

namespace corvane::app {

// A close request of the main window is cancelled and the window hidden; everything else is left
// to the shell.
void on_window_event(Window& window, const WindowEvent& event);

// What the running instance does when a second launch reaches it: bring the main window forward.
// The message (arguments, working directory) is not used, so a second launch with "--minimized"
// shows the window too. Call it on the event-loop thread: the single-instance listener only queues
// it there.
void on_second_instance(Application& app, const InstanceMessage& message);

}  // namespace corvane::app
