// The router of the local HTTP API: one table of {method, path, handler}, from which the list of
// routes is derived. Each handler acts on the shared state through the operations
// (runtime/operations.h) and turns their result into a reply; none of them logs.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "corvane/shell/guarded.h"
#include "corvane/shell/runtime/status.h"
#include "corvane/shell/web/http.h"
#include "corvane/shell/web/web_state.h"

namespace corvane::shell::web {

// The six routes, in this order: GET /, GET /api/local/status, GET /api/local/mirror,
// POST /api/local/pairing/begin, POST /api/local/unbind, POST /api/local/session/end. Derived from
// the router's table; the headless banner prints its length.
using Route = std::pair<std::string_view, std::string_view>;  // method, path
std::span<const Route> routes();

// What a status read keeps from one request to the next: the record and the driver's display
// view it is made from.
struct StatusRoom {
    runtime::StatusView record;
    PairingView pairing;
};

// The router, writing into `reply` and reusing the room of `reply.body` and of `room` (a status
// read like the one before allocates nothing). Matches method and path exactly (case-sensitive)
// against its table and runs the handler, which takes the web-state lock for its whole action
// (ending the thread on poison); an unmatched request takes and releases the lock too, so a
// poisoned state ends the thread whatever was asked:
//   GET  /                         200 text/html  the status page
//   GET  /api/local/status         200 json       the sorted status
//   GET  /api/local/mirror         200 json       the mirror value
//   POST /api/local/pairing/begin  200 json       the sorted status after the begin | 409 error
//   POST /api/local/unbind         200 {"ok":true}                                  | 500 error
//   POST /api/local/session/end    200 {"ok":true} (clears session_active)
//   anything else                  404 {"error":"not_found"}
// The error bodies carry the driver's text unchanged ({"error":...,"ok":false}).
void handle(Guarded<WebState>& web, std::string_view method, std::string_view path, Reply& reply,
            StatusRoom& room);

// The router the server runs: `handle` over `web`, keeping the room of its status reads from one
// request to the next. Not for concurrent use: one per serving loop.
ReplyRouter serving_router(SharedWebState web);

}  // namespace corvane::shell::web
