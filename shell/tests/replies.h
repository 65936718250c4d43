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

namespace corvane::test_support {

// What the server sends for `reply`.
inline std::string reply_text(const shell::web::Reply& reply) {
    std::string text;
    shell::web::append_reply(reply, text);
    return text;
}

// The router's reply to one request, from a fresh reply and status room.
inline shell::web::Reply route(shell::Guarded<shell::web::WebState>& state, std::string_view method,
                               std::string_view path) {
    shell::web::Reply reply;
    shell::web::StatusRoom room;
    shell::web::handle(state, method, path, reply, room);
    return reply;
}

// One whole exchange as the server answers the bytes of its one read, with fresh buffers. Sets
// `routed` (when given) to whether the request reached the router.
inline std::string fresh_answer(std::string_view bytes, std::uint16_t bound_port,
                                shell::Guarded<shell::web::WebState>& state,
                                bool* routed = nullptr) {
    shell::web::Exchange exchange;
    shell::web::StatusRoom room;
    if (routed != nullptr) *routed = false;
    return std::string(shell::web::answer(
        bytes, bound_port,
        [&](std::string_view method, std::string_view path, shell::web::Reply& reply) {
            if (routed != nullptr) *routed = true;
            shell::web::handle(state, method, path, reply, room);
        },
        exchange));
}

}  // namespace corvane::test_support
