// The runtime's one shared mutable state, WebState, and the local HTTP API that serves it on the
// loopback address: the router (`handle`), the status JSON and the accept loop (`serve`).
//
// Lock rule: after assembly every read or write of any WebState field, including every call on
// `pairing` and `update`, happens while the web-state lock (the Guarded around it) is held. Each
// holder keeps it for one operation and never takes another lock meanwhile. A holder that leaves
// its section by an exception poisons the state; every later locker ends its thread with
// "web state poisoned" (see guarded.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "corvane/core/update.h"
#include "corvane/shell/guarded.h"
#include "corvane/shell/http.h"
#include "corvane/shell/listener.h"
#include "corvane/shell/pairing_driver.h"

namespace corvane::shell::web {

inline constexpr std::string_view kWebStatePoisoned = "web state poisoned";

struct WebState {
    core::update::UpdateManager update;  // running version, platform key, last verdict
    std::string version;                 // the version the runtime was assembled with
    nlohmann::json mirror;               // {"systems":[]}; never changes
    std::unique_ptr<PairingDriver> pairing;
    bool session_active = false;  // nothing sets it to true
    bool online = true;           // never changes; handed to every begin
};

// The web state shared by reference count between the HTTP server, the page commands and the
// manifest re-check thread for the life of the process.
using SharedWebState = std::shared_ptr<Guarded<WebState>>;

// Puts `state` behind its lock, with the poisoned message "web state poisoned".
SharedWebState share(WebState state);

// The mirror value every runtime starts with: {"systems":[]}.
nlohmann::json initial_mirror();

// The six routes, in this order: GET /, GET /api/local/status, GET /api/local/mirror,
// POST /api/local/pairing/begin, POST /api/local/unbind, POST /api/local/session/end. The router
// does not consult the list; the headless banner prints its length.
using Route = std::pair<std::string_view, std::string_view>;  // method, path
std::span<const Route> routes();

// The sorted JSON form of the status (see runtime::StatusView::to_json_value), built from a state
// whose lock the caller holds.
nlohmann::json status_json(const WebState& locked);

// The status page: the template filled from the sorted status of a locked state.
std::string status_page(const WebState& locked);

// The router. Takes the web-state lock (ending the thread on poison), matches method and path
// exactly, acts, builds the reply and releases the lock:
//   GET  /                          200 text/html   the status page
//   GET  /api/local/status          200 json        status_json
//   GET  /api/local/mirror          200 json        the mirror value
//   POST /api/local/pairing/begin   200 json        status_json after the begin | 409 error body
//   POST /api/local/unbind          200 {"ok":true}                             | 500 error body
//   POST /api/local/session/end     200 {"ok":true} (clears session_active)
//   anything else                   404 {"error":"not_found"}
// The error bodies carry the driver's text unchanged ({"error":...,"ok":false}).
Reply handle(Guarded<WebState>& web, std::string_view method, std::string_view path);

// How long one connection may keep the server waiting on its read or on a write of the reply.
inline constexpr std::chrono::milliseconds kIoTimeout{5000};

// Serves the local HTTP API on the caller's thread, one connection at a time, forever: one read
// of at most 8192 bytes, the loopback rule (post_allowed with the port `listener` is bound to),
// the router, one reply, close. Takes over the listener and its reference to the web state. A
// poisoned web state ends the calling thread (ThreadEnded propagates out of serve).
[[noreturn]] void serve(Listener listener, SharedWebState web,
                        std::chrono::milliseconds io_timeout = kIoTimeout);

}  // namespace corvane::shell::web
