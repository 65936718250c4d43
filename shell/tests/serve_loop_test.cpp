#include "web/serve_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "corvane/test_support/http_client.h"
#include "replies.h"

namespace corvane::shell::web {
namespace {

using corvane::test_support::Client;
using corvane::test_support::reply_text;
using corvane::test_support::round_trip;

// Starts the loop on a detached thread (it never returns) and gives its port; `thread_id`, when
// given, receives the serving thread's id.
std::uint16_t start_server(ReplyRouter router, std::chrono::milliseconds io_timeout,
                           pid_t* thread_id = nullptr) {
    auto listener = bind_loopback(0);
    if (!listener) throw std::runtime_error(listener.error());
    const std::uint16_t port = listener->local_port();
    std::promise<pid_t> started;
    std::future<pid_t> id = started.get_future();
    std::thread([listener = std::move(*listener), router = std::move(router), io_timeout,
                 started = std::move(started)]() mutable {
        started.set_value(::gettid());
        serve_loop(std::move(listener), router, io_timeout);
    }).detach();
    const pid_t tid = id.get();
    if (thread_id != nullptr) *thread_id = tid;
    return port;
}

// How often the thread has given up its CPU to wait: a thread that stays blocked adds nothing.
long waits_of_thread(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return -1;
}

ReplyRouter echo_router() {
    return [](std::string_view method, std::string_view path, Reply& reply) {
        reply = Reply{200, ContentType::Json, std::string(method) + " " + std::string(path)};
    };
}

std::string host_request(std::uint16_t port, std::string_view line) {
    return std::string(line) + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

TEST(ServeLoopConcurrency, AnswersEachConnectionOnceAndCloses) {
    const std::uint16_t port = start_server(echo_router(), std::chrono::seconds(5));
    EXPECT_EQ(round_trip(port, host_request(port, "GET /a HTTP/1.1")),
              reply_text({200, ContentType::Json, "GET /a"}));
    EXPECT_EQ(round_trip(port, "GET /a HTTP/1.1\r\n\r\n"), reply_text(forbidden_reply()));
    // The Origin rule follows the port the listener is actually bound to (0 was asked for).
    EXPECT_EQ(round_trip(port, "POST /b HTTP/1.1\r\nHost: localhost\r\nOrigin: http://localhost:" +
                                   std::to_string(port) + "\r\n\r\n"),
              reply_text({200, ContentType::Json, "POST /b"}));
}

TEST(ServeLoopConcurrency, ARequestSplitOverTwoSegmentsIsSeenCut) {
    const std::uint16_t port = start_server(echo_router(), std::chrono::seconds(5));
    Client client(port);
    client.send("POST /api/local/unbind HTTP/1.1\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the one read happen first
    try {
        client.send("Host: localhost\r\n\r\n");
    } catch (const std::runtime_error&) {
        // The server may already have answered and closed.
    }
    EXPECT_EQ(client.read_all(), reply_text(forbidden_reply()));
}

TEST(ServeLoopConcurrency, SurvivesAClientThatResetsBeforeReading) {
    const std::uint16_t port = start_server(
        [](std::string_view, std::string_view, Reply& reply) {
            reply = Reply{200, ContentType::Json, std::string(1 << 20, 'x')};
        },
        std::chrono::seconds(5));
    for (int n = 0; n < 3; ++n) {
        Client client(port);
        client.send(host_request(port, "GET / HTTP/1.1"));
        client.reset();
    }
    const std::string reply = round_trip(port, host_request(port, "GET / HTTP/1.1"));
    EXPECT_EQ(reply.size(), reply_text({200, ContentType::Json, std::string(1 << 20, 'x')}).size());
}

TEST(ServeLoopConcurrency, ASilentClientHoldsTheServerOnlyUntilTheTimeout) {
    const std::uint16_t port = start_server(echo_router(), std::chrono::milliseconds(300));
    Client silent(port);  // connects and sends nothing
    EXPECT_EQ(round_trip(port, host_request(port, "GET /next HTTP/1.1")),
              reply_text({200, ContentType::Json, "GET /next"}));
    EXPECT_EQ(silent.read_all(), "");  // closed without a reply
}

TEST(ServeLoopConcurrency, AnIdleServerSleepsUntilAClientComes) {
    pid_t tid = 0;
    const std::uint16_t port = start_server(echo_router(), std::chrono::milliseconds(50), &tid);
    // The first wait in accept ends after one timeout with no client; the next one has none.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long before = waits_of_thread(tid);
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // ten timeouts
    EXPECT_EQ(waits_of_thread(tid), before);
    EXPECT_EQ(round_trip(port, host_request(port, "GET /awake HTTP/1.1")),
              reply_text({200, ContentType::Json, "GET /awake"}));
}

TEST(ServeLoopConcurrency, ClientsThatWakeAnIdleServerKeepTheirTimeout) {
    const std::uint16_t port = start_server(echo_router(), std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // asleep in accept
    Client silent(port);                                          // wakes it and sends nothing
    Client second_silent(port);
    EXPECT_EQ(round_trip(port, host_request(port, "GET /next HTTP/1.1")),
              reply_text({200, ContentType::Json, "GET /next"}));
    EXPECT_EQ(silent.read_all(), "");  // closed without a reply
    EXPECT_EQ(second_silent.read_all(), "");
    // Serving goes on as before once a client came.
    EXPECT_EQ(round_trip(port, host_request(port, "GET /again HTTP/1.1")),
              reply_text({200, ContentType::Json, "GET /again"}));
}

TEST(ServeLoopConcurrency, AClientThatNeverReadsIsDroppedAfterTheTimeout) {
    const std::string big(16 << 20, 'y');  // far more than the socket buffers hold
    const std::uint16_t port = start_server(
        [big](std::string_view, std::string_view path, Reply& reply) {
            reply = path == "/big" ? Reply{200, ContentType::Json, big}
                                   : Reply{200, ContentType::Json, "small"};
        },
        std::chrono::milliseconds(300));
    Client stalled(port);
    stalled.send(host_request(port, "GET /big HTTP/1.1"));
    EXPECT_EQ(round_trip(port, host_request(port, "GET /small HTTP/1.1")),
              reply_text({200, ContentType::Json, "small"}));
}

TEST(BindLoopbackConcurrency, APortInUseIsAnErrorText) {
    auto first = bind_loopback(0);
    ASSERT_TRUE(first.has_value()) << first.error();
    const auto second = bind_loopback(first->local_port());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "Address already in use (os error 98)");
}

}  // namespace
}  // namespace corvane::shell::web
