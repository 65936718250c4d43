#include "corvane/shell/web.h"
#include "json_text.h"

namespace corvane::shell::web {

namespace {

constexpr std::string_view kOkBody = R"({"ok":true})";

Reply json_reply(std::uint16_t status, std::string body) {
    return Reply{status, ContentType::Json, std::move(body)};
}

}  // namespace

Reply handle(Guarded<WebState>& web, std::string_view method, std::string_view path) {
    auto state = web.lock();
    if (method == "GET") {
        if (path == "/") {
            return Reply{200, ContentType::Html, status_page(*state)};
        }
        if (path == "/api/local/status") {
            return json_reply(200, compact_json(status_json(*state)));
        }
        if (path == "/api/local/mirror") {
            return json_reply(200, compact_json(state->mirror));
        }
    } else if (method == "POST") {
        if (path == "/api/local/pairing/begin") {
            if (auto begun = state->pairing->begin(state->online); !begun) {
                return json_reply(409, error_body(begun.error()));
            }
            return json_reply(200, compact_json(status_json(*state)));
        }
        if (path == "/api/local/unbind") {
            if (auto unbound = state->pairing->unbind(); !unbound) {
                return json_reply(500, error_body(unbound.error()));
            }
            return json_reply(200, std::string(kOkBody));
        }
        if (path == "/api/local/session/end") {
            state->session_active = false;
            return json_reply(200, std::string(kOkBody));
        }
    }
    return not_found_reply();
}

}  // namespace corvane::shell::web
