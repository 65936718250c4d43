// The desktop program where it cannot start: it ends with the program's error and removes the
// single-instance socket it had bound, so that nothing but the lock file stays in /tmp.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "corvane/testing/program.h"

namespace corvane::robustness {

using namespace test_support;
namespace {

namespace fs = std::filesystem;

TEST(DesktopStartFailure, WithoutADisplayEndsWithAnErrorAndRemovesItsSocket) {
    if (!private_tmp_supported()) {
        GTEST_SKIP()
            << "the desktop program would write into the real /tmp: this system gives the test no "
               "mount namespace for a private one";
    }
    const TempDir dir;
    const fs::path tmp = dir.path() / "tmp";
    const fs::path home = dir.path() / "home";
    fs::create_directories(tmp);
    fs::create_directories(home);
    // No DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM: Qt finds no platform to start on.
    Program program({{"HOME", home.string()}, {"CORVANE_HOME", (home / "corvane").string()}},
                    dir.path(), {}, tmp);

    const auto status = program.wait_exit(60s);
    ASSERT_TRUE(status.has_value()) << "still running\n" << program.stderr_text();
    const std::string err = program.stderr_text();
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 2 &&
        err.find("no desktop program") != std::string::npos) {
        GTEST_SKIP() << "this build has no desktop program";
    }
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1)
        << "wait status " << *status << "\n"
        << err;
    EXPECT_NE(err.find("error while running Corvane: "), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(tmp / "app_corvane_desktop_si.lock"))
        << "the guard ran in the private /tmp";
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "app_corvane_desktop_si.sock")));
}

}  // namespace
}  // namespace corvane::robustness
