/*
 * Tests the request reader and the answer path of the local HTTP server: view_request, checked
 * against an independent parser from test support, then host_of, the post_allowed rule, reply
 * formatting, error_body and answer. Requests are raw bytes. answer refuses a POST whose Host or
 * Origin fails the rule before the router is called, and it sees only the bytes it is handed.
 */
#include "corvane/shell/web/http.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "corvane/test_support/http_oracle.h"
#include "replies.h"

namespace corvane::shell::web {
namespace {

using test_support::Headers;
using test_support::reply_text;

// One whole exchange through `answer` with fresh buffers.
std::string answer_text(std::string_view bytes, std::uint16_t bound_port,
                        const ReplyRouter& router) {
    // A fresh Exchange each time, so no buffer carries over; the result is turned into a
    // std::string before exchange goes out of scope.
    Exchange exchange;
    return std::string(answer(bytes, bound_port, router, exchange));
}

// One table row: the raw request bytes, plus the method, path and headers that both readers must
// produce.
struct ParseRow {
    std::string name;
    std::string bytes;
    std::string method;
    std::string path;
    Headers headers;
};

TEST(ParseRequest, FollowsTheLineAndHeaderRules) {
    // Rules the rows pin down: the query is cut at the first ?, with no percent decoding. Any run
    // of white space, Unicode included, splits the request line. Names are trimmed and
    // ASCII-lowercased, values are trimmed with case kept, and the split is at the first colon.
    // Later headers replace earlier ones, and headers end at the first truly empty line.
    const std::vector<ParseRow> rows = {
        {"empty input", "", "", "", {}},
        {"plain GET",
         "GET /api/local/status HTTP/1.1\r\nHost: 127.0.0.1:17654\r\n\r\n",
         "GET",
         "/api/local/status",
         {{"host", "127.0.0.1:17654"}}},
        {"query cut at first ?",
         "GET /api/local/status?a=1?b HTTP/1.1\r\n",
         "GET",
         "/api/local/status",
         {}},
        {"no percent decoding", "GET /api%2Flocal HTTP/1.1\r\n", "GET", "/api%2Flocal", {}},
        {"only a method", "GET", "GET", "", {}},
        {"leading and inner white space runs", " \t GET\t\t /x  HTTP/1.1", "GET", "/x", {}},
        {"unicode white space splits", "GET\xE3\x80\x80/x\xC2\xA0HTTP/1.1", "GET", "/x", {}},
        {"name lowercased and trimmed, value trimmed with case kept",
         "GET / HTTP/1.1\r\n  X-Custom-NAME  :   Some Value \t\r\n",
         "GET",
         "/",
         {{"x-custom-name", "Some Value"}}},
        {"only ASCII letters are lowercased",
         "GET / HTTP/1.1\r\n\xC3\x89T\xC3\x89: v\r\n",
         "GET",
         "/",
         {{"\xC3\x89t\xC3\x89", "v"}}},
        {"value split at the first colon only",
         "GET / HTTP/1.1\nHost: [::1]:80\n",
         "GET",
         "/",
         {{"host", "[::1]:80"}}},
        {"line without colon skipped",
         "GET / HTTP/1.1\r\nnonsense\r\nHost: localhost\r\n",
         "GET",
         "/",
         {{"host", "localhost"}}},
        {"later header replaces earlier",
         "GET / HTTP/1.1\r\nHost: evil\r\nhost: localhost\r\n",
         "GET",
         "/",
         {{"host", "localhost"}}},
        {"headers stop at the empty line",
         "POST /x HTTP/1.1\r\nA: 1\r\n\r\nHost: localhost\r\n",
         "POST",
         "/x",
         {{"a", "1"}}},
        {"bare LF line ends",
         "GET /y HTTP/1.1\nHost: localhost\n\nbody",
         "GET",
         "/y",
         {{"host", "localhost"}}},
        {"CR not before LF stays in the line",
         "GET /y HTTP/1.1\r\nHost: localhost\r",
         "GET",
         "/y",
         {{"host", "localhost"}}},
        {"blank line of white space is not the end",
         "GET / HTTP/1.1\r\n \r\nHost: localhost\r\n",
         "GET",
         "/",
         {{"host", "localhost"}}},
        {"empty name allowed", "GET / HTTP/1.1\r\n: v\r\n", "GET", "/", {{"", "v"}}},
        {"invalid bytes replaced", "GET /\xFF HTTP/1.1", "GET", "/\xEF\xBF\xBD", {}},
        {"empty request line, headers still read",
         "\r\nHost: localhost\r\n",
         "",
         "",
         {{"host", "localhost"}}},
        {"host and origin in capitals, names near them not taken",
         "POST / HTTP/1.1\r\nHOST : a\r\nHosts: b\r\nOrIgIn:\xC2\xA0"
         "c\r\nx-origin: d\r\n",
         "POST",
         "/",
         {{"host", "a"}, {"hosts", "b"}, {"origin", "c"}, {"x-origin", "d"}}},
        {"invalid bytes in a header value replaced",
         "GET / HTTP/1.1\r\nOrigin: o\xC3\r\nHost: h\xFF\xFE\r\n",
         "GET",
         "/",
         {{"origin", "o\xEF\xBF\xBD"}, {"host", "h\xEF\xBF\xBD\xEF\xBF\xBD"}}},
    };
    // The independent reading of the tests and the in-place reading of the server must both give
    // the row, and the server look at the bytes it was handed unless they are not valid UTF-8.
    using test_support::header;
    // True when part lies inside the bytes of whole; an empty part passes wherever it points.
    auto points_into = [](std::string_view part, std::string_view whole) {
        return part.empty() || (part.data() >= whole.data() &&
                                part.data() + part.size() <= whole.data() + whole.size());
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const test_support::ParsedRequest request = test_support::parse_request(row.bytes);
        EXPECT_EQ(request.method, row.method);
        EXPECT_EQ(request.path, row.path);
        EXPECT_EQ(request.headers, row.headers);

        // view_request fills scratch only when it must rewrite the input; otherwise its views
        // point into the bytes handed in.
        std::string scratch;
        const RequestView view = view_request(row.bytes, scratch);
        EXPECT_EQ(view.method, row.method);
        EXPECT_EQ(view.path, row.path);
        EXPECT_EQ(view.host, header(row.headers, "host"));
        EXPECT_EQ(view.origin, header(row.headers, "origin"));
        const std::string_view source = scratch.empty() ? std::string_view(row.bytes) : scratch;
        // The rows that need scratch are exactly those holding byte 0xFF or the pair 0xC3 then CR,
        // the only invalid sequences in the table.
        EXPECT_EQ(scratch.empty(), row.bytes.find('\xFF') == std::string::npos &&
                                       row.bytes.find("\xC3\r") == std::string::npos);
        // Every field, host and origin included, must be a view into that source rather than a
        // copy.
        for (std::string_view part :
             {view.method, view.path, view.host.value_or(""), view.origin.value_or("")}) {
            EXPECT_TRUE(points_into(part, source)) << part;
        }
    }
}

TEST(HostOf, TakesTheHostPart) {
    // The rows show a scheme dropped up to the last ://, the text cut at the next colon, and
    // brackets removed from a v6 address followed by a port. [::1] and ::1 on their own give ":".
    // Case is kept.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"127.0.0.1:17654", "127.0.0.1"},
        {"localhost", "localhost"},
        {"[::1]:17654", "::1"},
        {"http://localhost:17654", "localhost"},
        {"http://127.0.0.1:17654/", "127.0.0.1"},
        {"https://localhost:9999", "localhost"},
        {"[::1]", ":"},
        {"::1", ":"},
        {"LOCALHOST:17654", "LOCALHOST"},
        {"null", "null"},
        {"other-host:17654", "other-host"},
        {"a://b://localhost:1/x:2", "localhost"},
        {"", ""},
    };
    for (const auto& [value, host] : rows) {
        SCOPED_TRACE(value);
        EXPECT_EQ(host_of(value), host);
    }
}

// One rule case: Host and Origin, each possibly absent, the bound port, and whether a POST may
// pass.
struct RuleRow {
    std::string name;
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::uint16_t port;
    bool passes;
};

TEST(PostAllowed, LoopbackHostAndOwnOrigin) {
    const std::vector<RuleRow> rows = {
        {"no host", std::nullopt, std::nullopt, 17654, false},
        {"no host, own origin", std::nullopt, "http://127.0.0.1:17654", 17654, false},
        {"ip host", "127.0.0.1:17654", std::nullopt, 17654, true},
        {"localhost", "localhost", std::nullopt, 17654, true},
        {"v6 host", "[::1]:17654", std::nullopt, 17654, true},
        {"host with scheme and path", "http://127.0.0.1:17654/", std::nullopt, 17654, true},
        {"host port not examined", "localhost:1", std::nullopt, 17654, true},
        {"host scheme not examined", "https://localhost:9999", std::nullopt, 17654, true},
        {"v6 without port", "[::1]", std::nullopt, 17654, false},
        {"bare v6", "::1", std::nullopt, 17654, false},
        {"capital host", "LOCALHOST:17654", std::nullopt, 17654, false},
        {"other host", "other-host:17654", std::nullopt, 17654, false},
        {"empty host", "", std::nullopt, 17654, false},
        {"own origin ip", "127.0.0.1:17654", "http://127.0.0.1:17654", 17654, true},
        {"own origin localhost", "localhost:17654", "http://localhost:17654", 17654, true},
        {"own origin v6", "[::1]:17654", "http://[::1]:17654", 17654, true},
        {"origin null", "127.0.0.1:17654", "null", 17654, false},
        {"origin other port", "127.0.0.1:17654", "http://127.0.0.1:3000", 17654, false},
        {"origin https", "127.0.0.1:17654", "https://127.0.0.1:17654", 17654, false},
        {"origin without port", "127.0.0.1:17654", "http://localhost", 17654, false},
        {"origin with trailing slash", "127.0.0.1:17654", "http://localhost:17654/", 17654, false},
        {"origin capital", "127.0.0.1:17654", "http://LOCALHOST:17654", 17654, false},
        {"origin other host", "127.0.0.1:17654", "http://evil.example:17654", 17654, false},
        {"origin empty", "127.0.0.1:17654", "", 17654, false},
        {"origin port prefix", "127.0.0.1:1765", "http://127.0.0.1:1765", 17654, false},
        {"origin follows bound port", "127.0.0.1:40000", "http://127.0.0.1:40000", 40000, true},
        {"port 80 origin as a browser writes it", "localhost", "http://localhost", 80, true},
        {"port 80 origin with explicit port", "localhost", "http://localhost:80", 80, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RequestView request;
        request.host = row.host;
        request.origin = row.origin;
        EXPECT_EQ(post_allowed(request, row.port), row.passes);
    }
}

TEST(AppendReply, WritesStatusLineHeadersAndBody) {
    // Content-Length counts body bytes: 21 for the not_found body and 28 for the forbidden one.
    EXPECT_EQ(reply_text(not_found_reply()),
              "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 21\r\n"
              "Connection: close\r\n\r\n{\"error\":\"not_found\"}");
    EXPECT_EQ(reply_text(forbidden_reply()),
              "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: 28\r\n"
              "Connection: close\r\n\r\n{\"error\":\"forbidden_origin\"}");
    // In these cases only the HTML reply adds the two anti-framing headers; its two-byte body
    // gives Content-Length 2.
    EXPECT_EQ(reply_text({200, ContentType::Html, "\xC3\xA9"}),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 2\r\n"
              "Connection: close\r\nX-Frame-Options: DENY\r\n"
              "Content-Security-Policy: frame-ancestors 'none'\r\n\r\n\xC3\xA9");
    EXPECT_EQ(reply_text({500, ContentType::Json, ""}),
              "HTTP/1.1 500 Error\r\nContent-Type: application/json\r\nContent-Length: 0\r\n"
              "Connection: close\r\n\r\n");
}

TEST(AppendReply, ReasonPhrases) {
    const std::vector<std::pair<std::uint16_t, std::string>> rows = {
        {200, "OK"},       {403, "Forbidden"}, {404, "Not Found"},
        {409, "Conflict"}, {500, "Error"},     {201, "Error"}};
    for (const auto& [status, reason] : rows) {
        SCOPED_TRACE(status);
        EXPECT_EQ(reason_phrase(status), reason);
    }
}

TEST(ErrorBody, EscapesTheTextAndKeepsKeyOrder) {
    EXPECT_EQ(error_body("Offline"), R"({"error":"Offline","ok":false})");
    EXPECT_EQ(error_body("a\"b\\c\nd\x01\xC3\xA9/"),
              "{\"error\":\"a\\\"b\\\\c\\nd\\u0001\xC3\xA9/\",\"ok\":false}");
}

TEST(Answer, RefusesBeforeRoutingAndRoutesMethodAndPath) {
    int calls = 0;
    // The router echoes method and path, so the reply shows what routing received, and it counts
    // its calls.
    const ReplyRouter router = [&](std::string_view method, std::string_view path, Reply& reply) {
        ++calls;
        reply = Reply{200, ContentType::Json, std::string(method) + " " + std::string(path)};
    };
    // A POST with no Host, and then one with an Origin on a port other than the bound 17654, are
    // both refused while calls stays 0.
    EXPECT_EQ(answer_text("POST /api/local/unbind HTTP/1.1\r\n\r\n", 17654, router),
              reply_text(forbidden_reply()));
    EXPECT_EQ(answer_text("POST /api/local/unbind HTTP/1.1\r\nHost: localhost\r\nOrigin: "
                          "http://localhost:8080\r\n\r\n",
                          17654, router),
              reply_text(forbidden_reply()));
    EXPECT_EQ(calls, 0);
    // The query after ? is cut before routing, so the router sees /a.
    EXPECT_EQ(answer_text("POST /a?b HTTP/1.1\r\nHost: localhost\r\n\r\n", 17654, router),
              reply_text({200, ContentType::Json, "POST /a"}));
    EXPECT_EQ(calls, 1);
}

TEST(Answer, HostBeyondTheReadIsNotSeen) {
    const ReplyRouter router = [](std::string_view, std::string_view, Reply& reply) {
        reply = Reply{};
    };
    // An 8200-byte header pushes Host past the first 8192 bytes; when only that prefix is
    // answered, no Host is seen and the POST is refused.
    std::string request = "POST /api/local/unbind HTTP/1.1\r\nX-Pad: " + std::string(8200, 'a') +
                          "\r\nHost: localhost\r\n\r\n";
    EXPECT_EQ(answer_text(std::string_view(request).substr(0, 8192), 17654, router),
              reply_text(forbidden_reply()));
}

}  // namespace
}  // namespace corvane::shell::web
