/*
 * Maps a method and path to one of six handlers, each of which fills a Reply from the shared web
 * state. The route list is derived from the same table, so the listed routes and the served routes
 * are always the same. serving_router wraps handle with the shared state and a StatusRoom, and
 * get_status reuses that room for its record and pairing view on each request.
 */
#include "corvane/shell/web/router.h"

#include <algorithm>
#include <array>

#include "corvane/shell/json_text.h"
#include "corvane/shell/runtime/operations.h"
#include "corvane/shell/web/status_page.h"

namespace corvane::shell::web {

namespace {

constexpr std::string_view kOkBody = R"({"ok":true})";

// Each handler sets the whole reply; `assign` and `clear` keep the body's room.
void json_reply(Reply& reply, std::uint16_t status, std::string_view body) {
    reply.status = status;
    reply.content_type = ContentType::Json;
    reply.body.assign(body);
}

void sorted_reply(Reply& reply, const runtime::StatusView& status) {
    reply.status = 200;
    reply.content_type = ContentType::Json;
    reply.body.clear();
    reply.body.reserve(256);  // a status of the usual size in one allocation
    status.append_sorted_json(reply.body);
}

void get_page(Guarded<WebState>& web, Reply& reply, StatusRoom&) {
    reply.status = 200;
    reply.content_type = ContentType::Html;
    // The page builds a fresh status record on every request and does not use the room.
    reply.body = status_page(runtime::status_view(web));
}

void get_status(Guarded<WebState>& web, Reply& reply, StatusRoom& room) {
    // The room's strings keep their storage, so repeated status requests write into buffers that
    // already exist.
    runtime::status_view(web, room.record, room.pairing);
    sorted_reply(reply, room.record);
}

void get_mirror(Guarded<WebState>& web, Reply& reply, StatusRoom&) {
    // The lock is a temporary, so it is held until json_reply returns at the end of the full
    // expression.
    json_reply(reply, 200, compact_json(web.lock()->mirror));
}

void post_begin(Guarded<WebState>& web, Reply& reply, StatusRoom&) {
    auto begun = runtime::begin_pairing(web);
    if (!begun) {
        // A failed begin answers 409 Conflict with the error text. A successful one answers with
        // the new status record in sorted key order.
        json_reply(reply, 409, error_body(begun.error()));
        return;
    }
    sorted_reply(reply, *begun);
}

void post_unbind(Guarded<WebState>& web, Reply& reply, StatusRoom&) {
    if (auto unbound = runtime::unbind(web); !unbound) {
        // A failed unbind answers 500, whose reason phrase is "Error".
        json_reply(reply, 500, error_body(unbound.error()));
        return;
    }
    json_reply(reply, 200, kOkBody);
}

void post_end_session(Guarded<WebState>& web, Reply& reply, StatusRoom&) {
    // end_session reports no result, so this route always answers ok.
    runtime::end_session(web);
    json_reply(reply, 200, kOkBody);
}

struct RouteEntry {
    std::string_view method;
    std::string_view path;
    void (*handler)(Guarded<WebState>&, Reply&, StatusRoom&);
};

constexpr std::array<RouteEntry, 6> kTable = {{
    {"GET", "/", get_page},
    {"GET", "/api/local/status", get_status},
    {"GET", "/api/local/mirror", get_mirror},
    {"POST", "/api/local/pairing/begin", post_begin},
    {"POST", "/api/local/unbind", post_unbind},
    {"POST", "/api/local/session/end", post_end_session},
}};

// Built at compile time from kTable, so routes() lists exactly what handle dispatches.
constexpr auto kRoutes = [] {
    std::array<Route, kTable.size()> list{};
    std::transform(kTable.begin(), kTable.end(), list.begin(), [](const RouteEntry& entry) {
        return Route{entry.method, entry.path};
    });
    return list;
}();

}  // namespace

std::span<const Route> routes() {
    return kRoutes;
}

void handle(Guarded<WebState>& web, std::string_view method, std::string_view path, Reply& reply,
            StatusRoom& room) {
    for (const RouteEntry& entry : kTable) {
        // Matching is exact and case-sensitive, so "get" and "/api/local/status/" find no entry.
        if (entry.method == method && entry.path == path) {
            entry.handler(web, reply, room);
            return;
        }
    }
    // Unmatched requests still pass through the lock: a poisoned state ends the server thread
    // whatever the request.
    [[maybe_unused]] auto locked = web.lock();
    reply = not_found_reply();
}

ReplyRouter serving_router(SharedWebState web) {
    // std::function copies its target, so the room is shared by the copies (all on one thread).
    return [web = std::move(web), room = std::make_shared<StatusRoom>()](
               std::string_view method, std::string_view path, Reply& reply) {
        handle(*web, method, path, reply, *room);
    };
}

}  // namespace corvane::shell::web
