// Bad requests on the loopback API of the real program: binary bytes, requests over the 8192 bytes
// of the server's one read, header floods, odd line ends and white space. Each gets exactly the
// reply its first 8192 bytes call for, and the program serves the next request as before.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "corvane/shell/web/http.h"
#include "corvane/test_support/program.h"

namespace corvane::robustness {

using namespace test_support;
namespace {

using shell::web::kReadLimit;  // the most the server reads of one request

// One request to send and the status its reply must carry; the request is built per run because
// the Host header must name the port the program listens on.
struct RequestCase {
    std::string name;
    // The request bytes for a program listening on `port`.
    std::function<std::string(std::uint16_t port)> bytes;
    int status;
    bool half_close = false;  // the client closes its side after the request
    // Lets googletest show a failing case by its name instead of dumping the struct's bytes.
    friend void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }
};

std::string host(std::uint16_t port) {
    return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

// The seed is fixed at 11, so every run sends the same bytes; each char keeps the low byte of a
// 32-bit draw, so NUL bytes can occur.
std::string random_bytes(std::size_t size) {
    std::mt19937 random(11);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// Pads `head` with header lines up to exactly `size` bytes (the request's empty line included).
std::string padded(const std::string& head, std::size_t size) {
    const std::string end = "\r\n";
    std::string filler = "X-Pad: ";
    // For example, with a 50-byte head and a size of 100, room is 100 - 50 - 2 - 7 - 2 = 39, and
    // 50 + 7 + 39 + 2 + 2 = 100. The subtraction is unsigned, so `size` must exceed the head's
    // size by more than 11.
    const std::size_t room = size - head.size() - end.size() - filler.size() - 2;
    filler.append(room, 'p');
    return head + filler + "\r\n" + end;
}

std::vector<RequestCase> cases() {
    const std::string status_line = "GET /api/local/status HTTP/1.1\r\n";
    return {
        {"binary", [](std::uint16_t) { return random_bytes(4096); }, 403},
        {"binary_after_host",
         [status_line](std::uint16_t p) {
             return status_line + host(p) + "\r\n" + random_bytes(4096);
         },
         200},
        {"nul_in_request_line",
         [](std::uint16_t p) {
             // The explicit length of 32 keeps the embedded NUL and everything after it; a plain
             // C-string constructor would stop at "GET".
             return std::string("GET\0/api/local/status HTTP/1.1\r\n", 32) + host(p) + "\r\n";
         },
         404},
        {"invalid_utf8_path",
         [](std::uint16_t p) {
             return "GET /api/\xff\xfe\xc0\x80 HTTP/1.1\r\n" + host(p) + "\r\n";
         },
         404},
        {"invalid_utf8_header_name",
         [status_line](std::uint16_t p) {
             return status_line + "\xff\xfe: x\r\n" + host(p) + "\r\n";
         },
         200},
        {"unicode_space_separators",
         [](std::uint16_t p) {
             return "GET\u2003/api/local/status\u3000HTTP/1.1\r\n" + host(p) + "\r\n";
         },
         200},
        {"exactly_the_read_limit",
         [status_line](std::uint16_t p) { return padded(status_line + host(p), kReadLimit); }, 200},
        {"host_just_past_the_read_limit",
         [status_line](std::uint16_t p) {
             // Padded to exactly the read limit, the last two bytes are the empty line's CRLF.
             std::string head = padded(status_line, kReadLimit);
             // The request head is now kReadLimit - 2 bytes long, so Host starts two bytes before
             // the limit. Only "Ho" lands in the first read, and the request is refused as if it
             // had no Host.
             head.resize(head.size() - 2);  // drop the empty line: the Host header follows
             return head + host(p) + "\r\n";
         },
         403},
        {"one_mebibyte_after_host",
         [status_line](std::uint16_t p) { return padded(status_line + host(p), 1u << 20); }, 200},
        {"header_flood_after_host",
         [status_line](std::uint16_t p) {
             std::string text = status_line + host(p);
             for (int i = 0; i < 20000; ++i) {
                 text += "X-" + std::to_string(i) + ": v\r\n";
             }
             return text + "\r\n";
         },
         200},
        {"header_flood_hiding_host",
         [status_line](std::uint16_t p) {
             std::string text = status_line;
             // Each padding line is at least 8 bytes, so 20000 of them push Host far beyond the
             // first read.
             for (int i = 0; i < 20000; ++i) {
                 text += "X-" + std::to_string(i) + ": v\r\n";
             }
             return text + host(p) + "\r\n";
         },
         403},
        {"host_flood_last_wins",
         [status_line](std::uint16_t p) {
             std::string text = status_line;
             // 300 lines of 18 bytes each, plus the status line and the real Host line, come to
             // under 5500 bytes. The whole request fits in one read, and the last Host header
             // decides the reply.
             for (int i = 0; i < 300; ++i) {
                 text += "Host: other-host\r\n";
             }
             return text + host(p) + "\r\n";
         },
         200},
        {"huge_host_value",
         [status_line](std::uint16_t) {
             // About 8040 bytes in all, so the whole request is read; it is refused because the
             // Host value does not match.
             return status_line + "Host: " + std::string(8000, 'h') + "\r\n\r\n";
         },
         403},
        {"huge_path",
         [](std::uint16_t p) {
             // The request still fits within one read, so the path itself is judged and gets 404
             // rather than 403.
             return "GET /" + std::string(7000, 'a') + " HTTP/1.1\r\n" + host(p) + "\r\n";
         },
         404},
        {"only_line_ends", [](std::uint16_t) { return std::string(kReadLimit, '\n'); }, 403},
        {"carriage_returns_only",
         [](std::uint16_t p) {
             return "GET /api/local/status HTTP/1.1\rHost: 127.0.0.1:" + std::to_string(p) + "\r\r";
         },
         403},
        {"bare_line_feeds",
         [](std::uint16_t p) {
             return "GET /api/local/status HTTP/1.1\nHost: 127.0.0.1:" + std::to_string(p) + "\n\n";
         },
         200},
        {"foreign_origin",
         [status_line](std::uint16_t p) {
             return status_line + host(p) + "Origin: http://evil.example\r\n\r\n";
         },
         403},
        {"empty_then_closed", [](std::uint16_t) { return std::string(); }, 403, true},
    };
}

class RequestFaults : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestFaults, AnsweredByItsFirstReadAndTheServerGoesOn) {
    const RequestCase& c = GetParam();
    const TempDir dir;
    Headless headless(dir.path() / "home");
    const std::uint16_t port = headless.port;
    // Taken before the bad request, so that a leaked socket or file shows as a higher count at the
    // end.
    const std::size_t descriptors = headless.program->open_descriptors();

    // The reply must arrive even when the server closes with part of the request unread.
    const Exchange reply = http_exchange(port, c.bytes(port), 20s, c.half_close);
    EXPECT_EQ(reply.status, c.status) << reply.reply.substr(0, 200);
    // Every refused case must give the same origin error body, whatever made the request
    // unreadable.
    if (c.status == 403) {
        EXPECT_EQ(reply.body, R"({"error":"forbidden_origin"})");
    }

    // A well-formed request on a fresh connection shows that the bad one left the server able to
    // serve.
    const Exchange next = http_exchange(port, request("GET", "/api/local/status", port));
    EXPECT_EQ(next.status, 200) << next.reply;
    EXPECT_TRUE(headless.program->running()) << headless.program->stderr_text();
    EXPECT_EQ(headless.program->open_descriptors(), descriptors);
}

// Each case name becomes the test's name, so names must stay unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Requests, RequestFaults, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<RequestCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace corvane::robustness
