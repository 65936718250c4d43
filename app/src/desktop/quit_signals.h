// The signals a session manager, a terminal or a service manager sends to end a program: SIGTERM
// (a logout, a plain kill), SIGINT (Ctrl+C) and SIGHUP (the terminal closed). The program ends on
// them as on "Quit": through its event loop, with exit code 0 and its single-instance socket
// removed.
#pragma once

#include <QObject>
#include <functional>

namespace corvane::app::desktop {

// Installs handlers for SIGTERM, SIGINT and SIGHUP that only note the signal on a pipe (all that a
// handler may safely do); a signal that the launcher set to be ignored (nohup) stays ignored. Each
// handler serves one delivery: the next of the same signal ends the process as by default, so a
// second Ctrl+C still ends a program whose event loop no longer runs. Call once, on the main
// thread, before the single-instance guard is taken, so that no signal from then on ends the
// process around the quit path. Returns false, changing nothing, when the pipe cannot be made.
bool catch_quit_signals();

// Calls `quit` on `context`'s thread, from its event loop, for each batch of those signals noted
// since catch_quit_signals, those noted before this call included. `quit` must be safe to call
// more than once. Does nothing when the signals are not caught.
void on_quit_signal(QObject* context, std::function<void()> quit);

}  // namespace corvane::app::desktop
