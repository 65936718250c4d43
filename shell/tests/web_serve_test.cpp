/*
 * Runs serve on a real loopback socket over a TestRuntime's state and compares whole HTTP replies
 * byte for byte. The first test walks through origin checks, pairing and unbinding, including the
 * removal of credential.json. The second leaves the state's lock by an exception and expects the
 * connection to close with no reply and one line on stderr.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "corvane/shell/web/serve.h"
#include "corvane/test_support/http_client.h"
#include "test_runtime.h"

namespace corvane::shell::web {
namespace {

using corvane::test_support::Client;
using corvane::test_support::kFreshSorted;
using corvane::test_support::round_trip;
using corvane::test_support::TestRuntime;

// serve never returns: it runs on a detached thread that ends with the test process.
std::uint16_t start_serving(const SharedWebState& web) {
    // Port 0 lets the system choose a free port; it is read back before the listener is moved into
    // the thread.
    auto listener = bind_loopback(0);
    if (!listener) throw std::runtime_error(listener.error());
    const std::uint16_t port = listener->local_port();
    // The lambda owns the listener and its own copy of the web handle, so both outlive this
    // function on the detached thread.
    std::thread([listener = std::move(*listener), web]() mutable {
        run_thread([&] { serve(std::move(listener), web); });
    }).detach();
    return port;
}

// Adds a Host header naming the bound port; each header in extra must end in CRLF, and a body can
// follow after its own blank line.
std::string request(std::string_view line, std::uint16_t port, std::string_view extra = "") {
    return std::string(line) + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
           std::string(extra) + "\r\n";
}

TEST(ServeConcurrency, AnswersStatusAndActionsOverASocket) {
    TestRuntime runtime(R"({"credential":{"link_id":"link-7","token":"t"},"session":{}})");
    const std::uint16_t port = start_serving(runtime.web());

    // A request with no Host header is refused; 28 is the length of the JSON error body.
    EXPECT_EQ(round_trip(port, "GET /api/local/status HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: 28\r\n"
              "Connection: close\r\n\r\n{\"error\":\"forbidden_origin\"}");

    // A query string and an unrequested body do not stop the action. The length 156 follows from
    // the 149-byte fresh status: "link-7" adds 4 over null, true is 1 shorter than false, and a
    // quoted six-digit code adds 4 over null.
    const std::string begun = round_trip(port, request("POST /api/local/pairing/begin?x=1 HTTP/1.1",
                                                       port, "Content-Length: 5\r\n\r\nhello"));
    EXPECT_TRUE(std::regex_match(
        begun,
        std::regex(
            "HTTP/1\\.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            "156\r\nConnection: close\r\n\r\n"
            R"(\{"link_id":"link-7","paired":true,"pending_code":"[0-9]{6}","pending_expires_at":null,"session_active":false,"update_verdict":"not_checked","version":"0\.2\.0"\})")))
        << begun;

    // The page's own forms send the API's own origin with the port the listener is bound to.
    const std::string own_origin = "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n";
    // An origin on another port is refused, and the file survives that request.
    EXPECT_EQ(round_trip(port, request("POST /api/local/unbind HTTP/1.1", port,
                                       "Origin: http://localhost:3000\r\n")),
              "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: 28\r\n"
              "Connection: close\r\n\r\n{\"error\":\"forbidden_origin\"}");
    EXPECT_TRUE(std::filesystem::exists(runtime.home() / "credential.json"));
    EXPECT_EQ(round_trip(port, request("POST /api/local/unbind HTTP/1.1", port, own_origin)),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
              "Connection: close\r\n\r\n{\"ok\":true}");
    EXPECT_FALSE(std::filesystem::exists(runtime.home() / "credential.json"));

    // After unbinding, the link id and the pending code are both null again, which gives the fresh
    // 149-byte status.
    EXPECT_EQ(round_trip(port, request("GET /api/local/status HTTP/1.1", port)),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 149\r\n"
              "Connection: close\r\n\r\n" +
                  std::string(kFreshSorted));
}

TEST(ServeConcurrency, ACrashedHolderEndsOnlyTheServerThread) {
    TestRuntime runtime;
    const std::uint16_t port = start_serving(runtime.web());
    EXPECT_NE(
        round_trip(port, request("GET /api/local/mirror HTTP/1.1", port)).find("{\"systems\":[]}"),
        std::string::npos);
    // The mirror request above shows the server was answering before the lock was left by an
    // exception.
    runtime.poison();
    // Capture starts before the request that meets the poisoned state, so the message printed then
    // is caught.
    testing::internal::CaptureStderr();
    Client client(port);
    client.send(request("GET /api/local/mirror HTTP/1.1", port));
    EXPECT_EQ(client.read_all(), "") << "the connection is closed without a reply";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "web state poisoned\n");
}

}  // namespace
}  // namespace corvane::shell::web
