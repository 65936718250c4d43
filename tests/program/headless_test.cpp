// The corvane program in the headless mode, run as a child process with a temporary home on a free
// port: banners, log lines, whole replies, and the bind failure.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>

#include "corvane/shell/web/listener.h"
#include "corvane/test_support/files.h"
#include "corvane/test_support/program.h"

namespace corvane::test_support {
namespace {

// The program's environment besides what the driver sets for the headless mode.
const Environment kHostName = {{"HOSTNAME", "test-host"}};

std::string get(std::uint16_t port, std::string_view method, std::string_view path,
                std::string_view extra = "") {
    return round_trip(port, std::string(method) + " " + std::string(path) +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                                std::string(extra) + "\r\n");
}

// Content-Length is taken from the body size, so each expected reply stays exact however long the
// body is.
std::string reply(std::string_view status, std::string_view type, std::string_view body) {
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(body);
}

// The status page's reply: it also forbids every other site to frame it.
std::string page_reply(std::string_view body) {
    // Same shape as reply, but with the text/html type and the two framing headers after
    // Connection.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) +
           "\r\nConnection: close\r\nX-Frame-Options: DENY\r\n"
           "Content-Security-Policy: frame-ancestors 'none'\r\n\r\n" +
           std::string(body);
}

constexpr std::string_view kJson = "application/json";
// Keys in sorted order: the fresh status, with no link, no pending code, no active session and no
// manifest checked.
constexpr std::string_view kFresh =
    R"({"link_id":null,"paired":false,"pending_code":null,"pending_expires_at":null,"session_active":false,"update_verdict":"not_checked","version":"0.2.0"})";
// When a code is pending, a pairing-code paragraph goes between kPageHead and kPageTail, as the
// page check after pairing shows.
const std::string kPageHead =
    R"(<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Corvane</title></head><body><h1>Corvane</h1><p>Version: 0.2.0</p><p>Pairing: not paired</p>)";
const std::string kPageTail =
    R"(<p>Update: not_checked</p><p>Session active: false</p><form method="post" action="/api/local/pairing/begin"><button type="submit">Start pairing</button></form><form method="post" action="/api/local/unbind"><button type="submit">Unbind this device</button></form><form method="post" action="/api/local/session/end"><button type="submit">End current session (this device only)</button></form></body></html>)";

TEST(HeadlessConcurrency, BannersLogAndTheWholeApi) {
    TempDir home;
    const Headless headless(home.path(), kHostName);
    const std::uint16_t port = headless.port;
    // With no credential.json and no manifest, the banner reads paired=false and update=None.
    EXPECT_EQ(headless.banner.at(0), "corvane 0.2.0 starting (paired=false, update=None)");
    // The second banner names the port actually bound; the count of 6 routes matches the six paths
    // this test gets a 200 from.
    ASSERT_EQ(headless.banner.at(1), "local web on http://127.0.0.1:" + std::to_string(port) +
                                         "/ (6 routes, read-only mirror + local actions only)");

    // The whole log must be exactly these two lines: the executor is assembled before the start
    // line is written.
    EXPECT_TRUE(std::regex_match(
        read_text(home.path() / "logs" / "corvane.log"),
        std::regex("[0-9]+ executor assembled \\(traces sealed under <home>/traces\\)\n"
                   "[0-9]+ start mode=headless\n")));

    EXPECT_EQ(get(port, "GET", "/api/local/status"), reply("200 OK", kJson, kFresh));
    EXPECT_EQ(get(port, "GET", "/api/local/mirror"), reply("200 OK", kJson, R"({"systems":[]})"));
    EXPECT_EQ(get(port, "GET", "/"), page_reply(kPageHead + kPageTail));
    // A foreign Host header is refused even for the page, and the refusal comes as a JSON error.
    EXPECT_EQ(round_trip(port, "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n"),
              reply("403 Forbidden", kJson, R"({"error":"forbidden_origin"})"));
    EXPECT_EQ(get(port, "GET", "/nope"), reply("404 Not Found", kJson, R"({"error":"not_found"})"));

    std::string code;
    // Pairing is begun twice. Each reply carries a six-digit code and no link, and the code from
    // the last round is the one the page must show.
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

    // Ending a session succeeds even though no session is active.
    EXPECT_EQ(get(port, "POST", "/api/local/session/end"),
              reply("200 OK", kJson, R"({"ok":true})"));

    // A client that resets before reading, and one that stays silent: the next one is answered.
    {
        // The rude client drops its connection right after sending, and the silent one connects
        // but never sends. The unbind below must still be answered while the silent connection
        // stays open.
        Client rude(port);
        rude.send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
        rude.reset();
    }
    Client silent(port);
    EXPECT_EQ(get(port, "POST", "/api/local/unbind"), reply("200 OK", kJson, R"({"ok":true})"));
    // Unbinding also clears the pending code, so the status is fresh again.
    EXPECT_EQ(get(port, "GET", "/api/local/status"), reply("200 OK", kJson, kFresh));
}

TEST(HeadlessConcurrency, PairedWithAManifestAndUnbindingForGoodOrNot) {
    TempDir home;
    write_text(home.path() / "credential.json",
               R"({"credential":{"link_id":"L1","token":"t"},"session":{}})");
    write_text(home.path() / "release" / "latest.json",
               R"({"version":"1.2.3","min_supported_version":"0.1.0","platforms":{}})");
    const Headless headless(home.path(), kHostName);
    const std::uint16_t port = headless.port;
    // The manifest's 1.2.3 is newer than 0.2.0, so the banner shows an available update, along
    // with paired=true from credential.json.
    EXPECT_EQ(headless.banner.at(0),
              "corvane 0.2.0 starting (paired=true, update=Some(Available { to: \"1.2.3\" }))");
    ASSERT_EQ(headless.banner.size(), 2u);

    EXPECT_EQ(get(port, "POST", "/api/local/unbind",
                  "Origin: http://localhost:" + std::to_string(port) + "\r\n"),
              reply("200 OK", kJson, R"({"ok":true})"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "credential.json"));

    // Now make the file undeletable (a non-empty directory in its place, which stops root too).
    write_text(home.path() / "credential.json" / "keep", "x");
    // The failed remove is answered with a 500 that carries the store error text, including the
    // path and the OS error, and ok false.
    const std::string text = "store error: remove " + (home.path() / "credential.json").string() +
                             ": Is a directory (os error 21)";
    EXPECT_EQ(get(port, "POST", "/api/local/unbind"),
              reply("500 Error", kJson, R"({"error":")" + text + R"(","ok":false})"));
}

TEST(HeadlessConcurrency, PortZeroNamesThePortTheSystemBound) {
    TempDir home;
    Environment env = kHostName;
    env["CORVANE_HEADLESS"] = "1";
    env["CORVANE_HOME"] = home.path().string();
    env["CORVANE_PORT"] = "0";
    Program program(env, home.path());
    // The first line is the starting banner; the second, read next, is the local web banner
    // carrying the real port.
    ASSERT_TRUE(program.read_line(30s).has_value()) << program.stderr_text();
    const std::optional<std::string> banner = program.read_line(30s);
    ASSERT_TRUE(banner.has_value()) << program.stderr_text();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(*banner, match,
                                 std::regex(R"(local web on http://127\.0\.0\.1:([0-9]+)/ .*)")))
        << *banner;
    // The parsed port must be a real one, from 1 to 65535, not the 0 that was asked for.
    const int port = std::stoi(match[1]);
    ASSERT_GT(port, 0) << *banner;
    ASSERT_LT(port, 65536) << *banner;
    EXPECT_EQ(get(static_cast<std::uint16_t>(port), "GET", "/api/local/status"),
              reply("200 OK", kJson, kFresh));
}

TEST(HeadlessConcurrency, APortInUseEndsAfterTheFirstBannerAndTheLogLine) {
    TempDir home;
    // This listener is held for the whole test so its port stays taken, and the program's bind
    // fails.
    auto taken = shell::web::bind_loopback(0);
    ASSERT_TRUE(taken.has_value());
    Environment env = kHostName;
    env["CORVANE_HEADLESS"] = "1";
    env["CORVANE_HOME"] = home.path().string();
    env["CORVANE_PORT"] = std::to_string(taken->local_port());
    Program program(env, home.path());
    // wait_exit gives no value if the program is still running after 30 seconds.
    const std::optional<int> status = program.wait_exit(30s);
    ASSERT_TRUE(status.has_value()) << "the program still runs";
    // The program ends with exit status 1 after writing only the starting banner, and its stderr
    // carries the OS bind error.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_EQ(program.read_rest(), "corvane 0.2.0 starting (paired=false, update=None)\n");
    EXPECT_EQ(program.stderr_text(), "bind loopback: Address already in use (os error 98)\n");
    // Both log lines are already in the log, so they are written before the bind is attempted.
    EXPECT_TRUE(std::regex_match(
        read_text(home.path() / "logs" / "corvane.log"),
        std::regex("[0-9]+ executor assembled \\(traces sealed under <home>/traces\\)\n"
                   "[0-9]+ start mode=headless\n")));
}

}  // namespace
}  // namespace corvane::test_support
