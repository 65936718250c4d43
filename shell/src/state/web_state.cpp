/*
 * Gathers helpers for the shared web state: wrapping the state in a Guarded with its poison
 * message, the empty mirror document, the list of local routes, and the HTML status page. The page
 * takes every value from the status record's JSON object, so it shows the same fields the record
 * holds.
 */
#include <array>

#include "corvane/shell/runtime.h"
#include "corvane/shell/web.h"
#include "json_text.h"

namespace corvane::shell::web {

SharedWebState share(WebState state) {
    return std::make_shared<Guarded<WebState>>(std::move(state), std::string(kWebStatePoisoned));
}

nlohmann::json initial_mirror() {
    return nlohmann::json{{"systems", nlohmann::json::array()}};
}

std::span<const Route> routes() {
    static constexpr std::array<Route, 6> kRoutes = {{
        {"GET", "/"},
        {"GET", "/api/local/status"},
        {"GET", "/api/local/mirror"},
        {"POST", "/api/local/pairing/begin"},
        {"POST", "/api/local/unbind"},
        {"POST", "/api/local/session/end"},
    }};
    return kRoutes;
}

nlohmann::json status_json(const WebState& locked) {
    return runtime::status_view_of(locked).to_json_value();
}

std::string status_page(const WebState& locked) {
    const nlohmann::json status = status_json(locked);
    // get<std::string> throws on a value that is not a string, such as null. For that reason
    // pending_code is read only after the null check below.
    const auto text = [&status](const char* key) { return status[key].get<std::string>(); };
    std::string page =
        R"(<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Corvane</title></head>)"
        R"(<body><h1>Corvane</h1><p>Version: )";
    page += text("version");
    page += "</p><p>Pairing: ";
    page += status["paired"].get<bool>() ? "paired" : "not paired";
    page += "</p>";
    // Without a pending code, the paragraph for the code is left out.
    if (!status["pending_code"].is_null()) {
        page += "<p>Pairing code: <strong>";
        page += text("pending_code");
        page += "</strong> (enter it in the cloud console to confirm)</p>";
    }
    page += "<p>Update: ";
    page += text("update_verdict");
    page += "</p><p>Session active: ";
    // session_active is written as its JSON text, for example true.
    page += compact_json(status["session_active"]);
    page +=
        R"(</p><form method="post" action="/api/local/pairing/begin"><button type="submit">Start pairing</button></form>)"
        R"(<form method="post" action="/api/local/unbind"><button type="submit">Unbind this device</button></form>)"
        R"(<form method="post" action="/api/local/session/end"><button type="submit">End current session (this device only)</button></form>)"
        R"(</body></html>)";
    return page;
}

}  // namespace corvane::shell::web
