// The socket side of the local HTTP API: accept, one read, answer, write, close.
#pragma once

#include <chrono>

#include "corvane/shell/web/http.h"
#include "corvane/shell/web/listener.h"

namespace corvane::shell::web {

// Serves connections on `listener` one after another, forever, on the calling thread; each gets
// `answer` with the port the listener is bound to. `io_timeout` bounds the read and every write
// on an accepted connection, so a silent or stalled client cannot hold the server longer.
// The buffers of one exchange (`Exchange`) are kept for the next. Once no client has come for
// `io_timeout`, the thread sleeps in accept until one does.
[[noreturn]] void serve_loop(Listener listener, const ReplyRouter& router,
                             std::chrono::milliseconds io_timeout);

}  // namespace corvane::shell::web
