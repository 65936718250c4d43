// The local HTTP API's wire format as pure functions over buffers: the bytes of one read become a
// request; a reply becomes the bytes to send. No sockets and no shared state here, so every rule
// can be driven directly (and fuzzed) without a connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::shell::web {

// The most the server reads of one request: one read of this many bytes, whatever is beyond it or
// arrives later is never looked at.
inline constexpr std::size_t kReadLimit = 8192;

// The request as the server sees it, from exactly the bytes of its one read, as views without
// copies: lines split at line feeds (a carriage return right before one is dropped); the request
// line split at runs of Unicode white space into method and target, the path being the target up
// to its first '?' (never percent-decoded); header lines up to the first empty line, each split at
// its first colon (lines without one are skipped), name and value trimmed, and the values of the
// last lines whose name is "host" or "origin" in any ASCII case kept (the only headers the server
// looks at). Everything after the empty line (the body) is ignored. Never fails: garbled input
// gives empty or missing fields. Views into `bytes` when they are valid UTF-8; otherwise into
// `scratch`, which then holds the text with each invalid sequence replaced by U+FFFD.
struct RequestView {
    std::string_view method;
    std::string_view path;
    std::optional<std::string_view> host;
    std::optional<std::string_view> origin;
};
RequestView view_request(std::string_view bytes, std::string& scratch);

// The host part of a Host or Origin header value: the part after the last "://", cut at its first
// "/", then at its last ":", with every '[' and ']' stripped from both ends. "[::1]:17654" gives
// "::1"; "::1" gives ":". The result views into `value`.
std::string_view host_of(std::string_view value);

// The loopback rule, applied to every request before it is routed. Passes when
//   * there is a Host header whose host part is exactly "127.0.0.1", "localhost" or "::1"
//     (case-sensitive; its scheme and port are not examined), and
//   * there is no Origin header, or its value is exactly this API's own origin as a browser
//     writes it: "http://127.0.0.1:{port}", "http://localhost:{port}" or "http://[::1]:{port}",
//     where {port} is `bound_port`, the port the listener is actually bound to. (A browser leaves
//     out the default port 80, so for port 80 the three origins without ":80" pass as well.)
// Any other origin fails, loopback or not: a page served by another local web server must not be
// able to post to this API from the user's browser.
bool post_allowed(const RequestView& request, std::uint16_t bound_port);

enum class ContentType { Json, Html };

// "application/json" or "text/html; charset=utf-8".
std::string_view content_type_text(ContentType type);

struct Reply {
    std::uint16_t status = 200;
    ContentType content_type = ContentType::Json;
    std::string body;
};

// "OK" (200), "Forbidden" (403), "Not Found" (404), "Conflict" (409), "Error" for any other.
std::string_view reason_phrase(std::uint16_t status);

// The headers that forbid every other site to show a page in a frame, where a disguised click
// could press the page's buttons with the page's own origin.
inline constexpr std::string_view kNoFramingHeaders =
    "X-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\n";

// Appends the whole response text to `out`: status line, Content-Type, Content-Length (body size in
// bytes), Connection: close, for an HTML page `kNoFramingHeaders`, an empty line and the body.
void append_reply(const Reply& reply, std::string& out);

// The reply to a request that fails the loopback rule: 403 with {"error":"forbidden_origin"}.
Reply forbidden_reply();

// The reply to an unknown method or path: 404 with {"error":"not_found"}.
Reply not_found_reply();

// A failed action's reply body: {"error":<text as a JSON string>,"ok":false}.
std::string error_body(std::string_view text);

// Routes a request that passed the loopback rule: method and path in, written into `reply`
// (status, content type, body), reusing the room its body already has.
using ReplyRouter =
    std::function<void(std::string_view method, std::string_view path, Reply& reply)>;

// What one serving loop keeps from one exchange to the next: cleared, never freed, so that a
// request like the one before needs no allocation. Not for concurrent use.
struct Exchange {
    std::string scratch;  // the request's text, only when its bytes are not valid UTF-8
    Reply reply;
    std::string text;  // the response text
};

// One whole exchange without a socket: the bytes of the one read in, the response text out,
// written into `exchange.text` and viewed from there (valid until the next exchange). A request
// failing the loopback rule (see `post_allowed`, with `bound_port`) gets the 403 reply and `router`
// is not called.
std::string_view answer(std::string_view bytes, std::uint16_t bound_port, const ReplyRouter& router,
                        Exchange& exchange);

}  // namespace corvane::shell::web
