// Test helpers over the server's own path: the response text of one reply, the router's reply to
// one request and one whole exchange, each with buffers of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "corvane/shell/guarded.h"
#include "corvane/shell/web/http.h"
#include "corvane/shell/web/router.h"
#include "corvane/shell/web/web_state.h"

namespace corvane::shell::testing {

// What the server sends for `reply`.
inline std::string reply_text(const web::Reply& reply) {
    std::string text;
    web::append_reply(reply, text);
    return text;
}

// The router's reply to one request, from a fresh reply and status room.
inline web::Reply route(Guarded<web::WebState>& state, std::string_view method,
                        std::string_view path) {
    web::Reply reply;
    web::StatusRoom room;
    web::handle(state, method, path, reply, room);
    return reply;
}

// One whole exchange as the server answers the bytes of its one read, with fresh buffers. Sets
// `routed` (when given) to whether the request reached the router.
inline std::string fresh_answer(std::string_view bytes, std::uint16_t bound_port,
                                Guarded<web::WebState>& state, bool* routed = nullptr) {
    web::Exchange exchange;
    web::StatusRoom room;
    if (routed != nullptr) *routed = false;
    return std::string(web::answer(
        bytes, bound_port,
        [&](std::string_view method, std::string_view path, web::Reply& reply) {
            if (routed != nullptr) *routed = true;
            web::handle(state, method, path, reply, room);
        },
        exchange));
}

}  // namespace corvane::shell::testing
