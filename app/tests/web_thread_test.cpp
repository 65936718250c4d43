/*
 * Tests debug_web_thread on its two paths: a port that is already taken, and a free loopback port
 * where it serves the status route. RuntimeFixture supplies the assembled runtime that carries the
 * port, and it captures log lines for checking.
 */
#include "corvane/app/web_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "corvane/shell/guarded.h"
#include "corvane/shell/web/listener.h"
#include "corvane/test_support/http_client.h"
#include "runtime_fixture.h"

namespace corvane::app {
namespace {

using test_support::RuntimeFixture;
using Lines = std::vector<std::string>;

TEST(DebugWebThread, BindFailureIsOneLogLineAndTheThreadEnds) {
    RuntimeFixture rt;
    // Binding port 0 lets the kernel choose a free port; keeping `taken` alive holds that port so
    // the thread's own bind must fail.
    auto taken = shell::web::bind_loopback(0);
    ASSERT_TRUE(taken.has_value());
    shell::runtime::Assembled assembled = rt.assembled();
    assembled.port = taken->local_port();
    debug_web_thread(assembled);  // returns: nothing to serve
    const Lines log = rt.log();
    ASSERT_EQ(log.size(), 1u);
    // A prefix check, since rfind from position 0 can only match at the start.
    EXPECT_EQ(log[0].rfind("debug web bind failed: ", 0), 0u) << log[0];
    // The line must carry a reason after the prefix.
    EXPECT_GT(log[0].size(), std::string("debug web bind failed: ").size());
}

TEST(DebugWebThreadConcurrency, ServesTheStatusOnLoopback) {
    RuntimeFixture rt;
    // Find a free port, release it, and let the thread bind it.
    std::uint16_t port = 0;
    {
        // The probe's scope ends here, which frees the port for the thread to bind.
        auto probe = shell::web::bind_loopback(0);
        ASSERT_TRUE(probe.has_value());
        port = probe->local_port();
    }
    // serve never returns; the thread ends with the test process.
    shell::runtime::Assembled assembled = rt.assembled();
    assembled.port = port;
    // Captures `assembled` by value because the detached thread outlives this test's stack frame.
    std::thread([assembled] { shell::run_thread([&] { debug_web_thread(assembled); }); }).detach();

    std::string reply;
    const std::string request =
        "GET /api/local/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    // Sleeps only when the connection failed, so the loop waits about two seconds at most for the
    // thread to start listening and stops at the first non-empty reply.
    for (int attempt = 0; attempt < 200 && reply.empty(); ++attempt) {
        const test_support::Exchange exchange = test_support::http_exchange(port, request);
        if (!exchange.connected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reply = exchange.reply;
    }
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_NE(reply.find(R"("version":"0.2.0")"), std::string::npos) << reply;
    // A successful bind and serve writes nothing to the log.
    EXPECT_TRUE(rt.log().empty());
}

}  // namespace
}  // namespace corvane::app
