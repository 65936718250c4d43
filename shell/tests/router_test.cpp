/*
 * Tests the router's handle function through the route and reply_text helpers. route gives each
 * request a fresh Reply and StatusRoom, and reply_text renders the exact bytes the server sends.
 * Each case builds a TestRuntime, sends one method and path, and checks the status, headers and
 * body. The api/local routes answer JSON, the home page is rebuilt by page(), anything not listed
 * exactly is 404, a refused begin is 409 and a failing unbind is 500. routes() is checked for its
 * content and order, for each pair answering 200, and for a poisoned state ending the thread
 * whatever the request.
 */
#include "corvane/shell/web/router.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>

#include "corvane/core/fs_util.h"
#include "corvane/shell/runtime/operations.h"
#include "replies.h"
#include "test_runtime.h"

namespace corvane::shell::web {
namespace {

using corvane::test_support::kFreshSorted;
using corvane::test_support::reply_text;
using corvane::test_support::route;
using corvane::test_support::TestRuntime;

// Rebuilds the home page around a pairing word and an optional code paragraph. The fixed parts
// (version 0.2.0, update not_checked, no active session) match a fresh runtime.
std::string page(std::string_view pairing, std::string_view code_paragraph) {
    return std::string(
               R"(<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Corvane</title></head><body><h1>Corvane</h1><p>Version: 0.2.0</p><p>Pairing: )") +
           std::string(pairing) + "</p>" + std::string(code_paragraph) +
           R"(<p>Update: not_checked</p><p>Session active: false</p><form method="post" action="/api/local/pairing/begin"><button type="submit">Start pairing</button></form><form method="post" action="/api/local/unbind"><button type="submit">Unbind this device</button></form><form method="post" action="/api/local/session/end"><button type="submit">End current session (this device only)</button></form></body></html>)";
}

TEST(Handle, ReadRoutesOnAFreshRuntime) {
    TestRuntime runtime;
    // On a fresh runtime the status body is kFreshSorted, with its byte length of 149 in the
    // header.
    EXPECT_EQ(reply_text(route(runtime.state(), "GET", "/api/local/status")),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 149\r\n"
              "Connection: close\r\n\r\n" +
                  std::string(kFreshSorted));
    // The mirror route answers an empty systems list, 14 bytes.
    EXPECT_EQ(reply_text(route(runtime.state(), "GET", "/api/local/mirror")),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 14\r\n"
              "Connection: close\r\n\r\n{\"systems\":[]}");
    const Reply home = route(runtime.state(), "GET", "/");
    EXPECT_EQ(home.status, 200);
    EXPECT_EQ(home.content_type, ContentType::Html);
    EXPECT_EQ(home.body, page("not paired", ""));
}

TEST(Handle, UnknownMethodOrPathIsNotFound) {
    TestRuntime runtime;
    // Matching is exact and case-sensitive: a trailing slash, a lowercase method, the wrong method
    // for a path or empty strings all fall through to 404.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"GET", "/api/local/status/"},
        {"get", "/api/local/status"},
        {"POST", "/api/local/status"},
        {"GET", "/api/local/unbind"},
        {"GET", ""},
        {"", ""},
        {"PUT", "/"},
        {"GET", "/API/LOCAL/STATUS"},
        {"POST", "/api/local/session/end/"},
    };
    for (const auto& [method, path] : rows) {
        SCOPED_TRACE(testing::Message() << method << " " << path);
        EXPECT_EQ(
            reply_text(route(runtime.state(), method, path)),
            "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 21\r\n"
            "Connection: close\r\n\r\n{\"error\":\"not_found\"}");
    }
    // The code counter staying at 0 shows that no unmatched request drew a code.
    EXPECT_EQ(runtime.driver().pairing.codes.counter, 0u) << "nothing acted";
}

TEST(Handle, BeginTwiceAnswersTheStatusWithANewCodeEachTime) {
    TestRuntime runtime;
    std::vector<std::string> codes;
    for (int n = 0; n < 2; ++n) {
        const Reply reply = route(runtime.state(), "POST", "/api/local/pairing/begin");
        EXPECT_EQ(reply.status, 200);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(
            reply.body, match,
            std::regex(
                R"re(\{"link_id":null,"paired":false,"pending_code":"([0-9]{6})","pending_expires_at":null,"session_active":false,"update_verdict":"not_checked","version":"0\.2\.0"\})re")))
            << reply.body;
        codes.push_back(match[1]);
    }
    // Two begins at two digests each give 4.
    EXPECT_EQ(runtime.driver().pairing.codes.counter, 4u);
    // The home page shows only the latest code.
    EXPECT_EQ(route(runtime.state(), "GET", "/").body,
              page("not paired", "<p>Pairing code: <strong>" + codes.back() +
                                     "</strong> (enter it in the cloud console to confirm)</p>"));
}

TEST(Handle, RefusedBeginIsAConflict) {
    TestRuntime runtime;
    runtime.state().lock()->online = false;
    // The driver's refusal text becomes the error field of a 409 reply.
    EXPECT_EQ(reply_text(route(runtime.state(), "POST", "/api/local/pairing/begin")),
              "HTTP/1.1 409 Conflict\r\nContent-Type: application/json\r\nContent-Length: 30\r\n"
              "Connection: close\r\n\r\n{\"error\":\"Offline\",\"ok\":false}");
}

TEST(Handle, UnbindRemovesTheCredential) {
    TestRuntime runtime(R"({"credential":{"link_id":"link-7","token":"t"},"session":{}})");
    // A stored credential shows "paired" with no code paragraph.
    EXPECT_EQ(route(runtime.state(), "GET", "/").body, page("paired", ""));
    EXPECT_EQ(reply_text(route(runtime.state(), "POST", "/api/local/unbind")),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
              "Connection: close\r\n\r\n{\"ok\":true}");
    EXPECT_FALSE(std::filesystem::exists(runtime.home() / "credential.json"));
    // After unbinding, the status equals a fresh runtime's.
    EXPECT_EQ(route(runtime.state(), "GET", "/api/local/status").body, kFreshSorted);
}

TEST(Handle, FailingUnbindIsAnErrorWithTheWholeText) {
    TestRuntime runtime(R"({"credential":{"link_id":"link-7","token":"t"},"session":{}})");
    runtime.env().file_system.fail(test_support::FaultyFileSystem::Op::Remove, EISDIR);
    // The body holds the displayed path, so its expected length comes from body.size() rather than
    // a fixed number.
    const std::string body = R"j({"error":"store error: remove )j" +
                             core::fs_util::path_display(runtime.home() / "credential.json") +
                             R"j(: Is a directory (os error 21)","ok":false})j";
    EXPECT_EQ(reply_text(route(runtime.state(), "POST", "/api/local/unbind")),
              "HTTP/1.1 500 Error\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // The pairing survives the failed unbind.
    EXPECT_TRUE(runtime::status_view(runtime.state()).paired);
}

TEST(Handle, SessionEndAlwaysOk) {
    TestRuntime runtime;
    runtime.state().lock()->session_active = true;
    for (int n = 0; n < 2; ++n) {
        const Reply reply = route(runtime.state(), "POST", "/api/local/session/end");
        EXPECT_EQ(reply.status, 200);
        // Repeated ends keep answering ok with 200.
        EXPECT_EQ(reply.body, R"({"ok":true})");
    }
    EXPECT_EQ(route(runtime.state(), "GET", "/api/local/status").body, kFreshSorted);
}

TEST(Handle, ContentLengthCountsBytes) {
    TestRuntime runtime;
    runtime.state().lock()->version = "0.2.0-\xC3\xA9";  // one character, two bytes
    const std::string reply = reply_text(route(runtime.state(), "GET", "/api/local/status"));
    // Changing "0.2.0" to "0.2.0-\xC3\xA9" adds three bytes, so 149 + 3 = 152, which shows the
    // length counts bytes rather than characters.
    EXPECT_NE(reply.find("Content-Length: 152\r\n"), std::string::npos) << reply;
}

TEST(Handle, PoisonedStateEndsTheServerThread) {
    TestRuntime runtime;
    runtime.poison();
    testing::internal::CaptureStderr();
    // The lock fails before any reply is built: one line goes to stderr, then ThreadEnded is
    // thrown.
    EXPECT_THROW(route(runtime.state(), "GET", "/api/local/status"), ThreadEnded);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "web state poisoned\n");
}

TEST(Handle, PoisonedStateEndsTheServerThreadWhateverTheRequest) {
    // Every listed route plus one unknown path; the unknown path throwing too shows the lock is
    // taken before matching.
    std::vector<Route> requests(routes().begin(), routes().end());
    requests.emplace_back("GET", "/not-a-route");
    for (const auto& [method, path] : requests) {
        SCOPED_TRACE(std::string(method) + " " + std::string(path));
        // A fresh runtime on each pass, so each capture sees exactly one message.
        TestRuntime runtime;
        runtime.poison();
        testing::internal::CaptureStderr();
        EXPECT_THROW(route(runtime.state(), method, path), ThreadEnded);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "web state poisoned\n");
    }
}

TEST(Routes, EveryListedRouteIsRouted) {
    for (const auto& [method, path] : routes()) {
        SCOPED_TRACE(std::string(method) + " " + std::string(path));
        TestRuntime runtime;
        // Each listed pair answers 200 on a fresh runtime, begin included.
        EXPECT_EQ(route(runtime.state(), method, path).status, 200);
    }
}

TEST(Routes, SixPairsInOrder) {
    const std::vector<Route> expected = {
        {"GET", "/"},
        {"GET", "/api/local/status"},
        {"GET", "/api/local/mirror"},
        {"POST", "/api/local/pairing/begin"},
        {"POST", "/api/local/unbind"},
        {"POST", "/api/local/session/end"},
    };
    // Compared as a sequence, so the order of routes() matters as well as its contents.
    EXPECT_EQ(std::vector<Route>(routes().begin(), routes().end()), expected);
}

}  // namespace
}  // namespace corvane::shell::web
