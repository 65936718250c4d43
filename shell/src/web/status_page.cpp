/*
 * Builds the local status page as one HTML string by appending fixed markup and the fields of a
 * StatusView in a set order. The three forms at the end post to the local action routes for
 * starting pairing, unbinding and ending the session.
 */
#include "corvane/shell/web/status_page.h"

namespace corvane::shell::web {

std::string status_page(const runtime::StatusView& status) {
    std::string page =
        R"(<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Corvane</title></head>)"
        R"(<body><h1>Corvane</h1><p>Version: )";
    page += status.version;
    page += "</p><p>Pairing: ";
    page += status.paired ? "paired" : "not paired";
    page += "</p>";
    // An empty optional leaves this paragraph out, so the page goes straight from the pairing line
    // to the update line.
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

}  // namespace corvane::shell::web
