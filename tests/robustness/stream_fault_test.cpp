// The real program started the way launchers and service managers sometimes start it: with one or
// all of its standard streams closed, or with standard error on a pipe whose reader is gone. It
// must serve exactly as it does with ordinary streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "corvane/test_support/program.h"

namespace corvane::robustness {

using namespace test_support;
namespace {

namespace fs = std::filesystem;

// The log's messages without their time stamps, in order.
std::vector<std::string> log_messages(const fs::path& home) {
    std::ifstream log(home / "logs" / "corvane.log");
    std::vector<std::string> messages;
    const std::regex stamped("[0-9]+ (.*)");
    for (std::string line; std::getline(log, line);) {
        std::smatch match;
        messages.push_back(std::regex_match(line, match, stamped) ? match[1].str()
                                                                  : "unstamped: " + line);
    }
    return messages;
}

// Every path under `home`, relative to it.
std::vector<std::string> tree(const fs::path& home) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        paths.push_back(fs::relative(entry.path(), home).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// What /proc says descriptor `fd` of `pid` is.
std::string descriptor_target(pid_t pid, int fd) {
    std::error_code ec;
    const fs::path target =
        fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
    return ec ? "(closed)" : target.string();
}

// Polls GET /api/local/status until it answers 200; that reply, or the last failed one after 30 s
// or once the program has ended.
Exchange wait_for_status(Program& program, std::uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        Exchange status = http_exchange(port, request("GET", "/api/local/status", port), 5s);
        if (status.status == 200 || !program.running() ||
            std::chrono::steady_clock::now() > deadline) {
            return status;
        }
        std::this_thread::sleep_for(20ms);
    }
}

// One headless run in a fresh home below `dir`, started with `streams`, until its API answers.
struct HeadlessRun {
    HeadlessRun(const fs::path& dir, Streams streams) : home(dir / "home"), port(free_port()) {
        program.emplace(Environment{{"CORVANE_HEADLESS", "1"},
                                    {"CORVANE_HOME", home.string()},
                                    {"CORVANE_PORT", std::to_string(port)}},
                        dir, streams);
        status = wait_for_status(*program, port);
    }
    fs::path home;
    std::uint16_t port;
    std::optional<Program> program;
    Exchange status;
};

struct ClosedCase {
    std::string name;
    Streams streams;
    friend void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.name; }
};

class ClosedStreams : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedStreams, ServeAsWithOpenStreamsAndHoldDevNullInTheirPlace) {
    const Streams& streams = GetParam().streams;
    TempDir ordinary_dir;
    HeadlessRun ordinary(ordinary_dir.path(), Streams{});
    ASSERT_EQ(ordinary.status.status, 200) << ordinary.program->stderr_text();

    TempDir dir;
    HeadlessRun closed(dir.path(), streams);
    ASSERT_EQ(closed.status.status, 200)
        << "the program does not serve; running=" << closed.program->running()
        << " stderr: " << closed.program->stderr_text();
    EXPECT_EQ(closed.status.body, ordinary.status.body);
    EXPECT_TRUE(closed.program->running());

    // Each closed stream is /dev/null in the program, not a file or socket it opened later.
    const std::vector<std::pair<int, bool>> closed_streams = {
        {0, streams.close_stdin}, {1, streams.close_stdout}, {2, streams.close_stderr}};
    for (const auto& [fd, was_closed] : closed_streams) {
        if (was_closed) {
            EXPECT_EQ(descriptor_target(closed.program->pid(), fd), "/dev/null")
                << "descriptor " << fd;
        }
    }
    if (!streams.close_stdout) {
        // The banners still arrive whole on an open standard output.
        const auto first = closed.program->read_line();
        const auto second = closed.program->read_line();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->rfind("corvane 0.2.0 starting (", 0), 0u) << *first;
        EXPECT_EQ(*second, "local web on http://127.0.0.1:" + std::to_string(closed.port) +
                               "/ (6 routes, read-only mirror + local actions only)");
    }

    // Nothing else changes: the same log lines and the same files in the home.
    EXPECT_EQ(log_messages(closed.home), log_messages(ordinary.home));
    EXPECT_FALSE(log_messages(closed.home).empty());
    EXPECT_EQ(tree(closed.home), tree(ordinary.home));
    if (!streams.close_stderr) {
        EXPECT_EQ(closed.program->stderr_text(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Program, ClosedStreams,
                         testing::Values(ClosedCase{"stdin", Streams{.close_stdin = true}},
                                         ClosedCase{"stdout", Streams{.close_stdout = true}},
                                         ClosedCase{"stderr", Streams{.close_stderr = true}},
                                         ClosedCase{"all", Streams{.close_stdin = true,
                                                                   .close_stdout = true,
                                                                   .close_stderr = true}}),
                         [](const auto& info) { return info.param.name; });

// Assembly writes its failure line to standard error; with the pipe's reader gone that write must
// fail quietly and the program must go on to serve.
TEST(GoneStderrReader, AssemblyFailureLineDoesNotEndTheHeadlessProgram) {
    TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directories(home);
    fs::create_symlink("nowhere/at/all", home / "traces");  // leads to no folder

    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    ::close(pipe_fds[0]);  // the reader has gone before the program starts
    const std::uint16_t port = free_port();
    Program program(Environment{{"CORVANE_HEADLESS", "1"},
                                {"CORVANE_HOME", home.string()},
                                {"CORVANE_PORT", std::to_string(port)}},
                    dir.path(), Streams{.stderr_fd = pipe_fds[1]});
    ::close(pipe_fds[1]);

    const auto first = program.read_line(30s);
    const auto second = program.read_line(30s);
    ASSERT_TRUE(first && second) << "no banners; running=" << program.running();
    EXPECT_EQ(http_exchange(port, request("GET", "/api/local/status", port)).status, 200);
    EXPECT_TRUE(program.running());
    const auto messages = log_messages(home);
    EXPECT_NE(
        std::find(
            messages.begin(), messages.end(),
            "executor assembly failed: create sealed dir: No such file or directory (os error 2)"),
        messages.end());
}

}  // namespace
}  // namespace corvane::robustness
