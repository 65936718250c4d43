// The desktop program where it cannot start: it ends with the program's error and leaves no
// single-instance socket in /tmp. A session it can tell at once has no display, root with the web
// engine's sandbox on, or a switch the engine refuses with its sandbox on, is refused before Qt is
// loaded, so the guard never runs; a failure that only Qt meets ends after the guard, which
// removes the socket it had bound.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corvane/test_support/other_user.h"
#include "corvane/test_support/program.h"

namespace corvane::robustness {

using namespace test_support;
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
};

class DesktopStartFailure : public testing::Test {
  protected:
    void SetUp() override {
        if (!private_tmp_supported()) {
            GTEST_SKIP() << "the desktop program would write into the real /tmp: this system gives "
                            "the test no mount namespace for a private one";
        }
        fs::create_directories(tmp_);
        fs::permissions(tmp_, fs::perms::all | fs::perms::sticky_bit);  // as /tmp is
        fs::create_directories(home_);
    }

    // Runs the desktop program in a private /tmp with `extra` besides a private home, and waits
    // for it to end.
    Outcome run(const Environment& extra, const std::vector<std::string>& launcher = {}) {
        Environment env = {{"HOME", home_.string()},
                           {"CORVANE_HOME", (home_ / "corvane").string()}};
        env.insert(extra.begin(), extra.end());
        Program program(env, dir_.path(), {}, tmp_, launcher);
        const auto status = program.wait_exit(60s);
        if (!status) ADD_FAILURE() << "still running\n" << program.stderr_text();
        return {status.value_or(-1), program.read_rest(1s), program.stderr_text()};
    }

    bool no_desktop(const Outcome& outcome) {
        return WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 2 &&
               outcome.err.find("no desktop program") != std::string::npos;
    }

    // Where the guard of a program run as `uid` keeps its names without a session runtime
    // folder: that user's own folder in /tmp.
    fs::path guard(uid_t uid = ::geteuid()) const {
        return tmp_ / ("app_corvane_desktop_si_" + std::to_string(uid));
    }
    bool socket_left(uid_t uid = ::geteuid()) const {
        return fs::exists(fs::symlink_status(guard(uid) / "app_corvane_desktop_si.sock"));
    }
    bool lock_made(uid_t uid = ::geteuid()) const {
        return fs::exists(guard(uid) / "app_corvane_desktop_si.lock");
    }

    const TempDir dir_;
    const fs::path tmp_ = dir_.path() / "tmp";
    const fs::path home_ = dir_.path() / "home";
};

TEST_F(DesktopStartFailure, WithoutADisplayItSaysSoAndHowToGoOn) {
    const std::string said =
        "error while running Corvane: there is no display to show the window on (neither DISPLAY "
        "nor WAYLAND_DISPLAY names one that can be reached); set DISPLAY or WAYLAND_DISPLAY to "
        "your desktop session's display, or run the local HTTP API alone with CORVANE_HEADLESS=1\n";
    fs::create_directories(dir_.path() / "run");
    // As root the sandbox switch lets the program past the root check to the display check.
    const std::vector<Environment> sessions = {
        {},
        {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
        {{"DISPLAY", ":4093"}},  // an X server nobody runs
        {{"DISPLAY", "unix:4093.0"}},
        {{"DISPLAY", "nonsense"}},
        {{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_RUNTIME_DIR", (dir_.path() / "run").string()}},
        {{"WAYLAND_DISPLAY", "wayland-9"}},  // and no XDG_RUNTIME_DIR to find it in
    };
    for (Environment env : sessions) {
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
        const Outcome outcome = run(env);
        if (no_desktop(outcome)) GTEST_SKIP() << "this build has no desktop program";
        const std::string session = env.contains("DISPLAY")           ? "DISPLAY=" + env["DISPLAY"]
                                    : env.contains("WAYLAND_DISPLAY") ? "WAYLAND_DISPLAY=wayland-9"
                                                                      : "no display variable";
        EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 1)
            << session << ": wait status " << outcome.status;
        EXPECT_EQ(outcome.err, said) << session;
        EXPECT_EQ(outcome.out, "") << session;
        EXPECT_FALSE(socket_left()) << session;
        EXPECT_FALSE(lock_made()) << session << ": the guard ran";
        EXPECT_FALSE(fs::exists(home_ / "corvane")) << session << ": the runtime was assembled";
    }
}

TEST_F(DesktopStartFailure, AsRootWithTheSandboxOnItAsksForTheUsersOwnAccount) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the test runs as an ordinary user";
    // A platform that needs no display, so nothing but the root check stands in the way.
    const Outcome outcome = run({{"QT_QPA_PLATFORM", "offscreen"}});
    if (no_desktop(outcome)) GTEST_SKIP() << "this build has no desktop program";
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 1)
        << "wait status " << outcome.status << "\n"
        << outcome.err;
    EXPECT_EQ(outcome.err,
              "error while running Corvane: the desktop program does not run as root, because "
              "its web engine refuses to start its sandbox for the superuser; run Corvane as your "
              "own user (or, knowing the risk, set QTWEBENGINE_DISABLE_SANDBOX=1 to run it as root "
              "without the sandbox)\n");
    EXPECT_FALSE(socket_left());
    EXPECT_FALSE(lock_made()) << "the guard ran";
    EXPECT_FALSE(fs::exists(home_ / "corvane")) << "the runtime was assembled";
}

TEST_F(DesktopStartFailure, NoZygoteWithTheSandboxOnIsRefusedBeforeTheGuard) {
    // The superuser runs the engine without its sandbox: as root the program runs as another user.
    std::vector<std::string> launcher;
    uid_t runs_as = ::geteuid();
    if (runs_as == 0) {
        runs_as = kOtherUser;
        launcher = as_user_launcher(runs_as);
        fs::permissions(home_, fs::perms::all);
    }
    // A platform that needs no display, so nothing but the switch stands in the way.
    const Outcome outcome = run({{"QT_QPA_PLATFORM", "offscreen"},
                                 {"QTWEBENGINE_CHROMIUM_FLAGS", "--force-dark-mode --no-zygote"}},
                                launcher);
    if (no_desktop(outcome)) GTEST_SKIP() << "this build has no desktop program";
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 1)
        << "wait status " << outcome.status << "\n"
        << outcome.err;
    EXPECT_EQ(outcome.err,
              "error while running Corvane: the web engine does not start with --no-zygote (from "
              "QTWEBENGINE_CHROMIUM_FLAGS) while its sandbox is on; remove the switch from "
              "QTWEBENGINE_CHROMIUM_FLAGS (or, knowing the risk, turn the sandbox off with "
              "QTWEBENGINE_DISABLE_SANDBOX=1)\n");
    EXPECT_FALSE(socket_left(runs_as));
    EXPECT_FALSE(lock_made(runs_as)) << "the guard ran";
    EXPECT_FALSE(fs::exists(home_ / "corvane")) << "the runtime was assembled";
}

TEST_F(DesktopStartFailure, AFailureOnlyQtMeetsEndsWithAnErrorAndRemovesItsSocket) {
    // The X platform chosen outright, with no X server to reach: Qt itself fails to start.
    const Outcome outcome = run({{"QT_QPA_PLATFORM", "xcb"}, {"QTWEBENGINE_DISABLE_SANDBOX", "1"}});
    if (no_desktop(outcome)) GTEST_SKIP() << "this build has no desktop program";
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 1)
        << "wait status " << outcome.status << "\n"
        << outcome.err;
    EXPECT_NE(outcome.err.find("error while running Corvane: "), std::string::npos) << outcome.err;
    EXPECT_TRUE(lock_made()) << "the guard ran in the private /tmp";
    EXPECT_FALSE(socket_left());
}

}  // namespace
}  // namespace corvane::robustness
