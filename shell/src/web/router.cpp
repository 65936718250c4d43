#include "corvane/shell/web/router.h"

#include <algorithm>
#include <array>

#include "json_text.h"

namespace corvane::shell::web {

namespace {

constexpr std::string_view kOkBody = R"({"ok":true})";

Reply json_reply(std::uint16_t status, std::string body) {
    return Reply{status, ContentType::Json, std::move(body)};
}

std::string sorted_text(const runtime::StatusView& status) {
    std::string text;
    text.reserve(256);  // a status of the usual size in one allocation
    status.append_sorted_json(text);
    return text;
}

Reply get_page(Guarded<WebState>& web) {
    return Reply{200, ContentType::Html, status_page(runtime::status_view(web))};
}

Reply get_status(Guarded<WebState>& web) {
    return json_reply(200, sorted_text(runtime::status_view(web)));
}

Reply get_mirror(Guarded<WebState>& web) {
    return json_reply(200, compact_json(web.lock()->mirror));
}

Reply post_begin(Guarded<WebState>& web) {
    auto begun = runtime::begin_pairing(web);
    if (!begun) {
        return json_reply(409, error_body(begun.error()));
    }
    return json_reply(200, sorted_text(*begun));
}

Reply post_unbind(Guarded<WebState>& web) {
    if (auto unbound = runtime::unbind(web); !unbound) {
        return json_reply(500, error_body(unbound.error()));
    }
    return json_reply(200, std::string(kOkBody));
}

Reply post_end_session(Guarded<WebState>& web) {
    runtime::end_session(web);
    return json_reply(200, std::string(kOkBody));
}

struct RouteEntry {
    std::string_view method;
    std::string_view path;
    Reply (*handler)(Guarded<WebState>&);
};

constexpr std::array<RouteEntry, 6> kTable = {{
    {"GET", "/", get_page},
    {"GET", "/api/local/status", get_status},
    {"GET", "/api/local/mirror", get_mirror},
    {"POST", "/api/local/pairing/begin", post_begin},
    {"POST", "/api/local/unbind", post_unbind},
    {"POST", "/api/local/session/end", post_end_session},
}};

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

nlohmann::json status_json(const WebState& locked) {
    return runtime::status_view_of(locked).to_json_value();
}

std::string status_page(const runtime::StatusView& status) {
    std::string page =
        R"(<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Corvane</title></head>)"
        R"(<body><h1>Corvane</h1><p>Version: )";
    page += status.version;
    page += "</p><p>Pairing: ";
    page += status.paired ? "paired" : "not paired";
    page += "</p>";
    if (status.pending_code) {
        page += "<p>Pairing code: <strong>";
        page += *status.pending_code;
        page += "</strong> (enter it in the cloud console to confirm)</p>";
    }
    page += "<p>Update: ";
    page += status.update_verdict;
    page += "</p><p>Session active: ";
    page += status.session_active ? "true" : "false";
    page +=
        R"(</p><form method="post" action="/api/local/pairing/begin"><button type="submit">Start pairing</button></form>)"
        R"(<form method="post" action="/api/local/unbind"><button type="submit">Unbind this device</button></form>)"
        R"(<form method="post" action="/api/local/session/end"><button type="submit">End current session (this device only)</button></form>)"
        R"(</body></html>)";
    return page;
}

Reply handle(Guarded<WebState>& web, std::string_view method, std::string_view path) {
    for (const RouteEntry& entry : kTable) {
        if (entry.method == method && entry.path == path) {
            return entry.handler(web);
        }
    }
    // Unmatched requests still pass through the lock: a poisoned state ends the server thread
    // whatever the request.
    [[maybe_unused]] auto locked = web.lock();
    return not_found_reply();
}

}  // namespace corvane::shell::web
