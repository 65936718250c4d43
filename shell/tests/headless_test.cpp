// The corvane program in the headless mode, run as a child process with a temporary home on a free
// port: banners, log lines, whole replies, and the bind failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "corvane/shell/web/listener.h"
#include "socket_client.h"
#include "test_home.h"

namespace corvane::shell {
namespace {

using testing::Client;
using testing::read_file;
using testing::round_trip;
using testing::TempHome;
using testing::write_file;

// A running child with its standard output and error on pipes.
class Child {
  public:
    // Starts CORVANE_BINARY with exactly the given environment and its stdout and stderr on two
    // pipes; the read ends stay with the test.
    explicit Child(std::vector<std::string> env) {
        int out[2];
        int err[2];
        // Both pipes are close-on-exec so the parent's copies do not reach the child; dup2 then
        // gives the child its own descriptors without that flag.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        // Everything the child needs is built before fork: other threads of this process may hold
        // the allocator's lock at that moment.
        std::vector<char*> envp;
        // The pointers refer into the strings of env, which the child's copy of memory still holds
        // when execve runs.
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(CORVANE_BINARY), nullptr};
        // In the child, _exit(127) ends a failed execve without running this process's destructors
        // or flushing its buffers.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            ::execve(CORVANE_BINARY, argv, envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The write ends were just closed here, so reads see end of file once the child's copies
        // are gone.
        out_ = out[0];
        err_ = err[0];
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // A child that was never waited for is killed and reaped, so a failing test leaves no process
    // behind.
    ~Child() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    // The next line of standard output (line feed included), or what came before the stream ended.
    std::string read_line() {
        // Reads 256-byte chunks until a line feed is buffered. A 20-second poll timeout, an error
        // or end of file stops the waiting, and what was gathered is returned.
        while (pending_.find('\n') == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) break;
            char buffer[256];
            const ssize_t got = ::read(out_, buffer, sizeof buffer);
            if (got <= 0) break;
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
        const std::size_t end = pending_.find('\n');
        // With no line feed the whole buffer becomes the line, so an empty string means the stream
        // ended with nothing pending; bytes after the line stay in pending_.
        std::string line = pending_.substr(0, end == std::string::npos ? pending_.size() : end + 1);
        pending_.erase(0, line.size());
        return line;
    }

    // Waits for the exit status; -1 when it ended otherwise.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        // A child ended by a signal reports -1 rather than an exit status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Bytes already buffered by read_line come first; drain then blocks until the child's stdout
    // is closed.
    std::string rest_of_stdout() { return pending_ + drain(out_); }
    std::string all_stderr() { return drain(err_); }

  private:
    // Reads until end of file or an error; on a pipe this waits until every writer has closed.
    static std::string drain(int fd) {
        std::string text;
        char buffer[256];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
    std::string pending_;
};

// Binds port 0 so the system picks a free port, and returns that number; the probe listener is
// dropped on return.
std::uint16_t free_port() {
    auto probe = web::bind_loopback(0);
    if (!probe) throw std::runtime_error(probe.error());
    return probe->local_port();
}

// CORVANE_HEADLESS selects the headless mode, as the start log line shows, and HOSTNAME fixes the
// child's device name.
std::vector<std::string> headless_env(const std::filesystem::path& home, std::uint16_t port) {
    return {"CORVANE_HEADLESS=1", "CORVANE_HOME=" + home.string(),
            "CORVANE_PORT=" + std::to_string(port), "HOSTNAME=test-host"};
}

std::string get(std::uint16_t port, std::string_view method, std::string_view path,
                std::string_view extra = "") {
    return round_trip(port, std::string(method) + " " + std::string(path) +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                                std::string(extra) + "\r\n");
}

std::string reply(std::string_view status, std::string_view type, std::string_view body) {
    // The expected shape of a reply; Content-Length counts body bytes, so multi-byte text is
    // counted by its encoding.
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(body);
}

// The status page's reply: it also forbids every other site to frame it.
std::string page_reply(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) +
           "\r\nConnection: close\r\nX-Frame-Options: DENY\r\n"
           "Content-Security-Policy: frame-ancestors 'none'\r\n\r\n" +
           std::string(body);
}

constexpr std::string_view kJson = "application/json";
// Keys are sorted, as the server's JSON replies put them, unlike the field order of to_json.
constexpr std::string_view kFresh =
    R"({"link_id":null,"paired":false,"pending_code":null,"pending_expires_at":null,"session_active":false,"update_verdict":"not_checked","version":"0.2.0"})";
// The fresh status page is split into two parts so that the pairing-code paragraph can go between
// them later.
const std::string kPageHead =
    R"(<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Corvane</title></head><body><h1>Corvane</h1><p>Version: 0.2.0</p><p>Pairing: not paired</p>)";
const std::string kPageTail =
    R"(<p>Update: not_checked</p><p>Session active: false</p><form method="post" action="/api/local/pairing/begin"><button type="submit">Start pairing</button></form><form method="post" action="/api/local/unbind"><button type="submit">Unbind this device</button></form><form method="post" action="/api/local/session/end"><button type="submit">End current session (this device only)</button></form></body></html>)";

TEST(HeadlessConcurrency, BannersLogAndTheWholeApi) {
    TempHome home;
    const std::uint16_t port = free_port();
    Child child(headless_env(home.path(), port));
    // The banner's update wording, here None and Some(...) in the next test, is checked literally.
    EXPECT_EQ(child.read_line(), "corvane 0.2.0 starting (paired=false, update=None)\n");
    // ASSERT stops the test if the server never reports listening, since every request below would
    // fail.
    ASSERT_EQ(child.read_line(), "local web on http://127.0.0.1:" + std::to_string(port) +
                                     "/ (6 routes, read-only mirror + local actions only)\n");

    EXPECT_TRUE(std::regex_match(
        read_file(home.path() / "logs" / "corvane.log"),
        std::regex("[0-9]+ executor assembled \\(traces sealed under <home>/traces\\)\n"
                   "[0-9]+ start mode=headless\n")));

    EXPECT_EQ(get(port, "GET", "/api/local/status"), reply("200 OK", kJson, kFresh));
    EXPECT_EQ(get(port, "GET", "/api/local/mirror"), reply("200 OK", kJson, R"({"systems":[]})"));
    EXPECT_EQ(get(port, "GET", "/"), page_reply(kPageHead + kPageTail));
    // A Host outside loopback is refused with 403 before routing, even for a GET.
    EXPECT_EQ(round_trip(port, "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n"),
              reply("403 Forbidden", kJson, R"({"error":"forbidden_origin"})"));
    EXPECT_EQ(get(port, "GET", "/nope"), reply("404 Not Found", kJson, R"({"error":"not_found"})"));

    std::string code;
    // Pairing is begun twice; each reply carries a six-digit code, and the page afterwards shows
    // the last one.
    for (int n = 0; n < 2; ++n) {
        const std::string begun = get(port, "POST", "/api/local/pairing/begin");
        std::smatch match;
        ASSERT_TRUE(
            std::regex_search(begun, match, std::regex(R"re("pending_code":"([0-9]{6})")re")))
            << begun;
        code = match[1];
        EXPECT_EQ(
            begun,
            reply(
                "200 OK", kJson,
                R"({"link_id":null,"paired":false,"pending_code":")" + code +
                    R"(","pending_expires_at":null,"session_active":false,"update_verdict":"not_checked","version":"0.2.0"})"));
    }
    EXPECT_EQ(get(port, "GET", "/"),
              page_reply(kPageHead + "<p>Pairing code: <strong>" + code +
                         "</strong> (enter it in the cloud console to confirm)</p>" + kPageTail));

    EXPECT_EQ(get(port, "POST", "/api/local/session/end"),
              reply("200 OK", kJson, R"({"ok":true})"));

    // A client that resets before reading, and one that stays silent: the next one is answered.
    {
        // The reset client sends a request and drops the connection. The silent one connects and
        // sends nothing, so its read must time out before the following request is answered.
        Client rude(port);
        rude.send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
        rude.reset();
    }
    Client silent(port);
    EXPECT_EQ(get(port, "POST", "/api/local/unbind"), reply("200 OK", kJson, R"({"ok":true})"));
    // After unbind the status is back to the fresh one.
    EXPECT_EQ(get(port, "GET", "/api/local/status"), reply("200 OK", kJson, kFresh));
}

TEST(HeadlessConcurrency, PairedWithAManifestAndUnbindingForGoodOrNot) {
    TempHome home;
    // The stored credential makes the child start paired, and the newer manifest version gives an
    // available update.
    write_file(home.path() / "credential.json",
               R"({"credential":{"link_id":"L1","token":"t"},"session":{}})");
    write_file(home.path() / "release" / "latest.json",
               R"({"version":"1.2.3","min_supported_version":"0.1.0","platforms":{}})");
    const std::uint16_t port = free_port();
    Child child(headless_env(home.path(), port));
    EXPECT_EQ(child.read_line(),
              "corvane 0.2.0 starting (paired=true, update=Some(Available { to: \"1.2.3\" }))\n");
    // Checks only that the second banner arrived, that is, the server is listening.
    ASSERT_NE(child.read_line(), "");

    // An Origin of localhost with the bound port counts as the server's own, so this POST passes.
    EXPECT_EQ(get(port, "POST", "/api/local/unbind",
                  "Origin: http://localhost:" + std::to_string(port) + "\r\n"),
              reply("200 OK", kJson, R"({"ok":true})"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "credential.json"));

    // Now make the file undeletable (a non-empty directory in its place, which stops root too).
    write_file(home.path() / "credential.json" / "keep", "x");
    // The store's error text, with the full path and the OS message, comes back inside the 500
    // body.
    const std::string text = "store error: remove " + (home.path() / "credential.json").string() +
                             ": Is a directory (os error 21)";
    EXPECT_EQ(get(port, "POST", "/api/local/unbind"),
              reply("500 Error", kJson, R"({"error":")" + text + R"(","ok":false})"));
}

TEST(HeadlessConcurrency, APortInUseEndsAfterTheFirstBannerAndTheLogLine) {
    TempHome home;
    auto taken = web::bind_loopback(0);
    ASSERT_TRUE(taken.has_value());
    // taken stays bound for the whole test, so the child's bind on that port fails.
    Child child(headless_env(home.path(), taken->local_port()));
    // Exit status 1 after only the first banner; the log still holds both lines, so it is written
    // before the bind.
    EXPECT_EQ(child.wait(), 1);
    EXPECT_EQ(child.rest_of_stdout(), "corvane 0.2.0 starting (paired=false, update=None)\n");
    EXPECT_EQ(child.all_stderr(), "bind loopback: Address already in use (os error 98)\n");
    EXPECT_TRUE(std::regex_match(
        read_file(home.path() / "logs" / "corvane.log"),
        std::regex("[0-9]+ executor assembled \\(traces sealed under <home>/traces\\)\n"
                   "[0-9]+ start mode=headless\n")));
}

}  // namespace
}  // namespace corvane::shell
