// The status read as the server runs it allocates nothing once its buffers have served one like
// it, and the buffers it keeps never leak one reply into the next. Every allocation of this test
// binary goes through the counting operator new of corvane_allocation_count, which is why these
// tests have a binary of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string>

#include "corvane/shell/runtime/operations.h"
#include "corvane/shell/web/http.h"
#include "corvane/shell/web/router.h"
#include "corvane/test_support/allocation_count.h"
#include "replies.h"
#include "test_runtime.h"

namespace corvane::shell::web {
namespace {

using corvane::test_support::fresh_answer;
using corvane::test_support::TestRuntime;

constexpr std::uint16_t kPort = 17654;

// What a command-line client and what a browser send.
constexpr const char* kCurl =
    "GET /api/local/status HTTP/1.1\r\nHost: 127.0.0.1:17654\r\nUser-Agent: curl/7.88.1\r\n"
    "Accept: */*\r\n\r\n";
constexpr const char* kBrowser =
    "GET /api/local/status HTTP/1.1\r\nHost: localhost:17654\r\nConnection: keep-alive\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)\r\n"
    "Accept: */*\r\nSec-Fetch-Site: same-origin\r\nReferer: http://localhost:17654/\r\n"
    "Accept-Language: en-US,en;q=0.9\r\n\r\n";

// A link id longer than a string keeps without its own block of memory.
constexpr const char* kPairedCredential =
    R"({"credential":{"link_id":"link-0123456789-abcdefghij-klmnopqrst","token":"t"},"session":{}})";

struct StateCase {
    const char* name;
    std::optional<std::string> credential;
    bool pending_code;
};

TEST(StatusReadAllocations, NoneOnceTheServingBuffersHaveServedOne) {
    const StateCase states[] = {
        {"fresh", std::nullopt, false},
        {"pending code", std::nullopt, true},
        {"paired", kPairedCredential, false},
        {"paired, pending code", kPairedCredential, true},
    };
    for (const StateCase& state : states) {
        for (const char* request : {kCurl, kBrowser}) {
            SCOPED_TRACE(std::string(state.name) + ": " + request);
            TestRuntime runtime(state.credential);
            if (state.pending_code) {
                ASSERT_TRUE(runtime::begin_pairing(runtime.state()));
            }
            const std::string expected = fresh_answer(request, kPort, runtime.state());
            if (state.pending_code) {
                ASSERT_NE(expected.find(R"("pending_code":")"), std::string::npos);
            }
            const ReplyRouter router = serving_router(runtime.web());
            Exchange exchange;
            ASSERT_EQ(answer(request, kPort, router, exchange), expected);  // the warm-up

            const std::uint64_t before = test_support::allocation_count();
            const std::string_view reply = answer(request, kPort, router, exchange);
            const std::uint64_t allocations = test_support::allocation_count() - before;
            EXPECT_EQ(allocations, 0u);
            EXPECT_EQ(reply, expected);
        }
    }
}

// The kept room never shows a field of the state before: through every change of state, the
// server's path answers each read exactly as a fresh reply does.
TEST(ServingRouter, AnswersLikeAFreshReplyAcrossChangesOfState) {
    TestRuntime runtime;
    const ReplyRouter serving = serving_router(runtime.web());
    Exchange exchange;
    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"fresh", [] {}},
        {"pending code", [&] { ASSERT_TRUE(runtime::begin_pairing(runtime.state())); }},
        {"paired",
         [&] {
             ASSERT_TRUE(runtime.driver().complete("link-0123456789-abcdefghij-klmnopqrst", "t"));
         }},
        {"unbound", [&] { ASSERT_TRUE(runtime::unbind(runtime.state())); }},
        {"pending again", [&] { ASSERT_TRUE(runtime::begin_pairing(runtime.state())); }},
        {"session ended", [&] { runtime::end_session(runtime.state()); }},
    };
    const std::string reads[] = {
        kCurl,
        "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n",
        "GET /api/local/mirror HTTP/1.1\r\nHost: localhost\r\n\r\n",
        "GET /api/local/nothing HTTP/1.1\r\nHost: localhost\r\n\r\n",
        "GET /api/local/status HTTP/1.1\r\nHost: example.com\r\n\r\n",
        kBrowser,
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        for (const std::string& read : reads) {
            SCOPED_TRACE(read);
            const std::string expected = fresh_answer(read, kPort, runtime.state());
            EXPECT_EQ(answer(read, kPort, serving, exchange), expected);
        }
    }
}

// The counter sees what it should: an exchange with fresh buffers allocates them.
TEST(StatusReadAllocations, TheCounterSeesAllocations) {
    TestRuntime runtime;
    const std::uint64_t before = test_support::allocation_count();
    const std::string reply = fresh_answer(kCurl, kPort, runtime.state());
    EXPECT_GT(test_support::allocation_count() - before, 0u);
    EXPECT_FALSE(reply.empty());
}

}  // namespace
}  // namespace corvane::shell::web
