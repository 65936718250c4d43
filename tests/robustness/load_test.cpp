// Load and faults on the loopback API of the real program in headless mode: thousands of requests
// from concurrent clients, mixed with clients that reset mid-request, send nothing, trickle one
// byte a second or never read the reply. Every well-formed request must be answered, the process
// must live on, its descriptors must come back to their starting count and its memory must not
// grow. Under AddressSanitizer the program's own leak check runs at the end instead of the memory
// figure (see leak_probe.h).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/test_support/program.h"
#include "leak_probe.h"

namespace corvane::robustness {

using namespace test_support;
namespace {

constexpr int kClients = 16;
constexpr int kRequestsPerClient = 150;  // per round; two rounds
constexpr int kResetters = 150;
constexpr int kShortSilent = 8;
constexpr int kNeverReaders = 40;

// A well-formed request and the status its reply must carry.
struct Call {
    const char* method;
    const char* target;
    int status;
    const char* body;  // exact body, or nullptr when only the status counts
};

constexpr Call kCalls[] = {
    {"GET", "/api/local/status", 200, nullptr},
    {"GET", "/", 200, nullptr},
    {"GET", "/api/local/mirror", 200, R"({"systems":[]})"},
    {"POST", "/api/local/pairing/begin", 200, nullptr},
    {"POST", "/api/local/session/end", 200, R"({"ok":true})"},
    {"POST", "/api/local/unbind", 200, R"({"ok":true})"},
    {"GET", "/api/local/status?x=1", 200, nullptr},
    {"GET", "/nowhere", 404, R"({"error":"not_found"})"},
};

struct Tally {
    std::atomic<int> served{0};
    std::atomic<int> failed{0};
    std::atomic<int> faults{0};
};

void good_client(std::uint16_t port, int seed, Tally& tally) {
    for (int i = 0; i < kRequestsPerClient; ++i) {
        const Call& call = kCalls[static_cast<std::size_t>(seed + i) % std::size(kCalls)];
        const Exchange reply = http_exchange(port, request(call.method, call.target, port), 60s);
        const bool ok = reply.complete && reply.status == call.status &&
                        (call.body == nullptr || reply.body == call.body);
        (ok ? tally.served : tally.failed).fetch_add(1);
        if (!ok && tally.failed.load() <= 3) {
            ADD_FAILURE() << call.method << " " << call.target << " got " << reply.reply.size()
                          << " bytes: " << reply.reply.substr(0, 120);
        }
    }
}

void reset(int fd) {
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

// Resets mid-request, before sending anything, and after the whole request without reading.
void resetter(std::uint16_t port, Tally& tally) {
    const std::string whole = request("GET", "/api/local/status", port);
    for (int i = 0; i < kResetters; ++i) {
        auto fd = connect_loopback(port);
        if (!fd) {
            continue;
        }
        const std::size_t part = i % 3 == 0 ? 0 : i % 3 == 1 ? whole.size() / 2 : whole.size();
        if (part > 0) {
            (void)::send(fd.get(), whole.data(), part, MSG_NOSIGNAL);
        }
        reset(fd.release());
        tally.faults.fetch_add(1);
    }
}

// Connects and sends nothing; closes after a moment, or (`until_dropped`) waits for the server to
// give up on it.
void silent(std::uint16_t port, bool until_dropped, Tally& tally) {
    const auto owned = connect_loopback(port);
    if (!owned) {
        return;
    }
    const int fd = owned.get();
    if (until_dropped) {
        const timeval cap{60, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &cap, sizeof cap);
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        EXPECT_LE(n, 0) << "a client that sent nothing got a reply";
        EXPECT_FALSE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            << "the server never let go of a client that sent nothing";
    } else {
        std::this_thread::sleep_for(300ms);
    }
    tally.faults.fetch_add(1);
}

// Sends one byte a second for a few seconds, reading nothing.
void trickler(std::uint16_t port, Tally& tally) {
    const std::string whole = request("GET", "/api/local/status", port);
    const auto fd = connect_loopback(port);
    if (!fd) {
        return;
    }
    for (std::size_t i = 0; i < 4 && i < whole.size(); ++i) {
        if (::send(fd.get(), &whole[i], 1, MSG_NOSIGNAL) != 1) {
            break;  // the server answered what it had and closed
        }
        std::this_thread::sleep_for(1s);
    }
    tally.faults.fetch_add(1);
}

// Sends whole requests and never reads the replies, holding each connection a moment.
void never_reader(std::uint16_t port, Tally& tally) {
    const std::string whole = request("GET", "/", port);
    for (int i = 0; i < kNeverReaders; ++i) {
        auto fd = connect_loopback(port);
        if (!fd) {
            continue;
        }
        (void)::send(fd.get(), whole.data(), whole.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(20ms);
        fd.reset();
        tally.faults.fetch_add(1);
    }
}

void round(std::uint16_t port, Tally& tally) {
    std::vector<std::thread> threads;
    threads.reserve(kClients);
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back(good_client, port, c, std::ref(tally));
    }
    threads.emplace_back(resetter, port, std::ref(tally));
    threads.emplace_back(silent, port, true, std::ref(tally));
    for (int s = 0; s < kShortSilent; ++s) {
        threads.emplace_back(silent, port, false, std::ref(tally));
    }
    threads.emplace_back(trickler, port, std::ref(tally));
    threads.emplace_back(never_reader, port, std::ref(tally));
    for (auto& thread : threads) {
        thread.join();
    }
}

// Waits until the server has worked through every connection of the round: one more request is
// answered only after all earlier ones.
void settle(std::uint16_t port) {
    const Exchange last = http_exchange(port, request("GET", "/api/local/status", port), 60s);
    ASSERT_EQ(last.status, 200);
}

TEST(LoadHarness, ConcurrentClientsAndFaultyOnesAreServedWithoutLeaks) {
    const TempDir dir;
    LeakProbe probe(dir.path());
    Headless headless(dir.path() / "home", probe.environment());
    Program& program = *headless.program;
    const std::uint16_t port = headless.port;

    // Warm up: the first requests allocate what every later one reuses.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(http_exchange(port, request(kCalls[i % std::size(kCalls)].method,
                                              kCalls[i % std::size(kCalls)].target, port))
                      .status,
                  kCalls[i % std::size(kCalls)].status);
    }
    const std::size_t fds_start = program.open_descriptors();
    const std::size_t rss_start = program.resident_kib();

    Tally tally;
    round(port, tally);
    settle(port);
    const std::size_t rss_first = program.resident_kib();
    round(port, tally);
    settle(port);
    const std::size_t fds_end = program.open_descriptors();
    const std::size_t rss_end = program.resident_kib();

    std::cout << "[ load     ] well-formed requests: " << tally.served << " served, "
              << tally.failed << " failed; faulty clients: " << tally.faults << "; descriptors "
              << fds_start << " -> " << fds_end << "; resident KiB " << rss_start << " -> "
              << rss_first << " -> " << rss_end << "\n";

    EXPECT_TRUE(program.running()) << program.stderr_text();
    EXPECT_EQ(tally.failed, 0);
    EXPECT_EQ(tally.served, 2 * kClients * kRequestsPerClient);
    EXPECT_EQ(fds_end, fds_start);
    if (!LeakProbe::under_address_sanitizer()) {
        // The second round must not need more memory than the first: a leak of even a few hundred
        // bytes per request would add more than this over its thousands of requests.
        EXPECT_LE(rss_end, rss_first + 1024)
            << "resident memory grew by " << (rss_end - rss_first) << " KiB over the second round";
    } else {
        const auto leaks = probe.check(program);
        ASSERT_TRUE(leaks.has_value()) << "the leak check did not answer\n"
                                       << program.stderr_text();
        EXPECT_EQ(*leaks, 0) << program.stderr_text();
        std::cout << "[ load     ] LeakSanitizer: " << *leaks << " leaks\n";
    }
    EXPECT_TRUE(program.running()) << program.stderr_text();
}

}  // namespace
}  // namespace corvane::robustness
