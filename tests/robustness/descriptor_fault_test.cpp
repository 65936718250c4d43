// The real program out of file descriptors: every accept fails while clients wait. The server must
// wait between attempts instead of spinning, and serve the waiting clients once descriptors are
// free again.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "corvane/test_support/process_usage.h"
#include "corvane/test_support/program.h"

namespace corvane::robustness {

using namespace test_support;
namespace {

// Everything the server sends on `fd` until it closes the connection or `timeout` passes.
std::string read_until_closed(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string reply;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return reply;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return reply;
        }
        reply.append(buffer, static_cast<std::size_t>(n));
    }
}

TEST(DescriptorExhaustion, AcceptWaitsWithoutSpinningAndServesOnceDescriptorsAreFree) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer runtimes need descriptors of their own (the undefined-behaviour checks probe
    // memory through a pipe): with none left they report faults that are not there.
    GTEST_SKIP()
        << "not under a sanitizer: its runtime needs descriptors that this test takes away";
#endif
    TempDir dir;
    Headless headless(dir / "home");
    Program& program = *headless.program;
    const pid_t pid = program.pid();

    // Every descriptor number the program may use is taken: each accept fails with EMFILE.
    rlimit original{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &original), 0);
    const rlimit exhausted{lowest_free_descriptor(pid), original.rlim_max};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &exhausted, nullptr), 0);

    // Clients that connected and sent their request: the kernel holds them until accepted.
    constexpr int kHeld = 3;
    const std::string status_request = request("GET", "/api/local/status", headless.port);
    std::vector<core::posix::UniqueFd> held;
    for (int i = 0; i < kHeld; ++i) {
        held.push_back(connect_loopback(headless.port));
        const int fd = held.back().get();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, status_request.data(), status_request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(status_request.size()));
    }

    // A server retrying at once wants a CPU for the whole of this second.
    const auto before = cpu_demand(pid);
    std::this_thread::sleep_for(1s);
    const auto wanted =
        std::chrono::duration_cast<std::chrono::milliseconds>(cpu_demand(pid) - before);
    EXPECT_LT(wanted, 500ms) << "the accept loop spins while descriptors are exhausted";
    EXPECT_TRUE(program.running());

    // Descriptors free again: the waiting clients are answered, and so is a new one.
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &original, nullptr), 0);
    for (auto& fd : held) {
        const std::string reply = read_until_closed(fd.get(), 20s);
        fd.reset();
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply.substr(0, 200);
    }
    EXPECT_EQ(http_exchange(headless.port, status_request).status, 200);
}

}  // namespace
}  // namespace corvane::robustness
