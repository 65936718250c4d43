// Ending the desktop program at once, from wherever a fatal condition is met.
#pragma once

#include <functional>

namespace corvane::app::desktop {

// Sets what must be done before the process ends at once: removing the files this process owns
// (the single-instance socket). Set it on the main thread before any thread that may end the
// process starts; an empty function clears it.
void set_immediate_exit_cleanup(std::function<void()> cleanup);

// Runs the cleanup, flushes the C streams and ends the process with `code` without running static
// destructors or exit handlers: the runtime's detached worker threads are still running and must
// not see the objects they use destroyed under them.
[[noreturn]] void exit_immediately(int code);

}  // namespace corvane::app::desktop
