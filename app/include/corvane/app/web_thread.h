// The desktop program's thread of the local HTTP API.
#pragma once

#include "corvane/shell/runtime/assemble.h"

namespace corvane::app {

// Starts debug_web_thread for `rt` on a detached thread of the runtime's environment and returns
// at once.
void start_web_thread(const shell::runtime::Assembled& rt);

// The body of the local HTTP API's thread: binds 127.0.0.1:`rt.port` and serves `rt.web` for the
// life of the process. A bind failure is the log line "debug web bind failed: {error}" and the
// thread's end; nothing else is told. A poisoned web state ends the thread by ThreadEnded (run it
// inside shell::run_thread).
void debug_web_thread(const shell::runtime::Assembled& rt);

}  // namespace corvane::app
