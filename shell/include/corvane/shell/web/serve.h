// The local HTTP API's server: the accept loop over a bound listener, answering each request with
// the router over the shared state.
#pragma once

#include <chrono>

#include "corvane/shell/web/listener.h"
#include "corvane/shell/web/web_state.h"

namespace corvane::shell::web {

// How long one connection may keep the server waiting on its read or on a write of the reply.
inline constexpr std::chrono::milliseconds kIoTimeout{5000};

// Serves the local HTTP API on the caller's thread, one connection at a time, forever: one read
// of at most kReadLimit bytes (http.h), the loopback rule (post_allowed with the port `listener`
// is bound to), the router, one reply, close. Takes over the listener and its reference to the web
// state. A poisoned web state ends the calling thread (ThreadEnded propagates out of serve).
[[noreturn]] void serve(Listener listener, SharedWebState web,
                        std::chrono::milliseconds io_timeout = kIoTimeout);

}  // namespace corvane::shell::web
