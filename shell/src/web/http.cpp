/*
 * Reads the parts of a raw HTTP request that the local server needs, and writes replies.
 * view_request repairs invalid UTF-8 into a scratch string owned by the caller, then takes the
 * method, the path without its query, and the Host and Origin headers. post_allowed accepts a
 * request only when Host names a loopback address and Origin, if present, is this server's own
 * loopback origin. answer resets the exchange buffers, then either refuses with 403 or calls the
 * router, and returns a view of the reply text.
 */
#include "corvane/shell/web/http.h"

#include <array>
#include <charconv>
#include <optional>
#include <utility>

#include "corvane/core/text.h"
#include "corvane/shell/json_text.h"

namespace corvane::shell::web {

namespace {

using core::text::append_decimal;

// Gives the lines of a text one by one, as views into it: split at line feeds; a carriage return
// right before a line feed is not part of the line; a trailing remainder forms a last line when it
// is not empty.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : rest_(text) {}

    std::optional<std::string_view> next() {
        if (rest_.empty()) {
            return std::nullopt;
        }
        const std::size_t lf = rest_.find('\n');
        if (lf == std::string_view::npos) {
            // The last line has no line feed and is returned whole, so a lone carriage return at
            // its end is kept.
            return std::exchange(rest_, std::string_view());
        }
        std::string_view line = rest_.substr(0, lf);
        // For "GET / HTTP/1.1\r\nHost: x\r\n", the first call gives "GET / HTTP/1.1" and the
        // second gives "Host: x".
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        rest_.remove_prefix(lf + 1);
        return line;
    }

  private:
    std::string_view rest_;
};

// The first two words of `line`, words being runs of anything but Unicode white space.
std::array<std::string_view, 2> first_two_words(std::string_view line) {
    std::array<std::string_view, 2> words{};
    std::size_t found = 0;
    std::size_t pos = 0;
    std::size_t word_start = std::string_view::npos;
    // pos may reach line.size() once more, so that a word ending the line gets closed. For "GET
    // /a HTTP/1.1" the words are "GET" and "/a", and for "GET" alone the second word stays empty.
    while (pos <= line.size() && found < words.size()) {
        const core::text::Decoded d =
            pos < line.size() ? core::text::decode(line, pos) : core::text::Decoded{};
        // The code point is decoded with its byte length, so multibyte white space splits words
        // just as a space does.
        const bool at_space = pos == line.size() || core::text::is_white_space(d.code_point);
        if (at_space && word_start != std::string_view::npos) {
            words[found++] = line.substr(word_start, pos - word_start);
            word_start = std::string_view::npos;
        } else if (!at_space && word_start == std::string_view::npos) {
            word_start = pos;
        }
        if (pos == line.size()) {
            break;
        }
        pos += d.length;
    }
    return words;
}

bool is_loopback_host(std::string_view host) {
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

bool is_own_origin(std::string_view origin, std::uint16_t port) {
    std::array<char, 8> suffix{':'};
    const auto end = std::to_chars(suffix.data() + 1, suffix.data() + suffix.size(), port).ptr;
    const std::string_view port_text(suffix.data(), static_cast<std::size_t>(end - suffix.data()));
    for (std::string_view base : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (origin.size() == base.size() + port_text.size() && origin.starts_with(base) &&
            origin.ends_with(port_text)) {
            return true;
        }
        if (port == 80 && origin == base) {
            return true;
        }
    }
    return false;
}

// `name` lowercased in ASCII equals `lower` (which is lowercase already).
bool equals_ascii_lower(std::string_view name, std::string_view lower) {
    if (name.size() != lower.size()) {
        return false;
    }
    for (std::size_t n = 0; n < name.size(); ++n) {
        if (core::text::ascii_lower(name[n]) != lower[n]) {
            return false;
        }
    }
    return true;
}

// Reads one request from its decoded text: the method and the path into `request`, and each
// header line, name and value trimmed but the name not lowercased, to `on_header`.
template <typename OnHeader>
void read_request(std::string_view text, RequestView& request, OnHeader on_header) {
    LineReader lines(text);
    const std::optional<std::string_view> request_line = lines.next();
    // Empty text leaves the request with its default method and path.
    if (!request_line) {
        return;
    }
    const auto [method, target] = first_two_words(*request_line);
    request.method = method;
    // The query is cut off, so "/api/local/status?x=1" routes as "/api/local/status".
    request.path = target.substr(0, target.find('?'));
    while (const std::optional<std::string_view> line = lines.next()) {
        // The first empty line ends the headers, and any body after it is not read.
        if (line->empty()) {
            break;
        }
        const std::size_t colon = line->find(':');
        // A line without a colon is skipped; it does not end the header block.
        if (colon == std::string_view::npos) {
            continue;
        }
        on_header(core::text::trim_white_space(line->substr(0, colon)),
                  core::text::trim_white_space(line->substr(colon + 1)));
    }
}

}  // namespace

// The views in the result point into bytes or into scratch, so both must outlive it. scratch is
// written only when bytes is not valid UTF-8.
RequestView view_request(std::string_view bytes, std::string& scratch) {
    std::string_view text = bytes;
    if (!core::text::is_valid_utf8(bytes)) {
        scratch = core::text::to_valid_utf8_lossy(bytes);
        text = scratch;
    }
    RequestView request;
    read_request(text, request, [&request](std::string_view name, std::string_view value) {
        // Header names match without regard to ASCII case, and a repeated Host or Origin keeps its
        // last value.
        if (equals_ascii_lower(name, "host")) {
            request.host = value;
        } else if (equals_ascii_lower(name, "origin")) {
            request.origin = value;
        }
    });
    return request;
}

std::string_view host_of(std::string_view value) {
    std::string_view rest = value;
    if (const std::size_t scheme = rest.rfind("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
    }
    rest = rest.substr(0, rest.find('/'));
    if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        rest = rest.substr(0, colon);
    }
    auto is_bracket = [](char c) { return c == '[' || c == ']'; };
    while (!rest.empty() && is_bracket(rest.front())) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && is_bracket(rest.back())) {
        rest.remove_suffix(1);
    }
    return rest;
}

bool post_allowed(const RequestView& request, std::uint16_t bound_port) {
    // Every request needs a loopback Host, GET requests included. A request without Origin passes
    // on its Host alone.
    if (!request.host || !is_loopback_host(host_of(*request.host))) {
        return false;
    }
    return !request.origin || is_own_origin(*request.origin, bound_port);
}

std::string_view content_type_text(ContentType type) {
    switch (type) {
        case ContentType::Json:
            return "application/json";
        case ContentType::Html:
            return "text/html; charset=utf-8";
    }
    // Reached only for a value outside the enum.
    return "application/json";
}

std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 200:
            return "OK";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        // A status without a listed phrase, such as 500, gets "Error".
        default:
            return "Error";
    }
}

void append_reply(const Reply& reply, std::string& out) {
    out += "HTTP/1.1 ";
    append_decimal(out, reply.status);
    out += ' ';
    out += reason_phrase(reply.status);
    out += "\r\nContent-Type: ";
    out += content_type_text(reply.content_type);
    out += "\r\nContent-Length: ";
    // Content-Length counts the body's bytes, and Connection: close marks this as the connection's
    // only reply.
    append_decimal(out, reply.body.size());
    out += "\r\nConnection: close\r\n";
    // Only HTML replies get kNoFramingHeaders.
    if (reply.content_type == ContentType::Html) {
        out += kNoFramingHeaders;
    }
    out += "\r\n";
    out += reply.body;
}

Reply forbidden_reply() {
    return {403, ContentType::Json, R"({"error":"forbidden_origin"})"};
}

Reply not_found_reply() {
    return {404, ContentType::Json, R"({"error":"not_found"})"};
}

// For the text bad "x", the body is {"error":"bad \"x\"","ok":false}.
std::string error_body(std::string_view text) {
    return R"({"error":)" + compact_json(std::string(text)) + R"(,"ok":false})";
}

std::string_view answer(std::string_view bytes, std::uint16_t bound_port, const ReplyRouter& router,
                        Exchange& exchange) {
    // Both buffers are reused across requests. The returned view stays valid until the next answer
    // on this exchange.
    exchange.scratch.clear();
    exchange.text.clear();
    const RequestView request = view_request(bytes, exchange.scratch);
    // A refused request never reaches the router, so it takes no lock on the state.
    if (!post_allowed(request, bound_port)) {
        append_reply(forbidden_reply(), exchange.text);
        return exchange.text;
    }
    router(request.method, request.path, exchange.reply);
    append_reply(exchange.reply, exchange.text);
    return exchange.text;
}

}  // namespace corvane::shell::web
