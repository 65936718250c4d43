// The desktop program's thread of the local HTTP API.
#pragma once

#include <cstdint>
#include <filesystem>

#include "corvane/shell/web/web_state.h"

namespace corvane::app {

// Starts debug_web_thread on a detached thread of its own (default stack, no name), inside
// shell::run_thread, and returns at once.
void start_web_thread(std::filesystem::path home, shell::web::SharedWebState web,
                      std::uint16_t port);

// The body of the local HTTP API's thread: binds 127.0.0.1:`port` and serves for the life of the
// process. A bind failure is the log line "debug web bind failed: {error}" and the thread's end;
// nothing else is told. A poisoned web state ends the thread by ThreadEnded (run it inside
// shell::run_thread).
void debug_web_thread(const std::filesystem::path& home, shell::web::SharedWebState web,
                      std::uint16_t port);

}  // namespace corvane::app
