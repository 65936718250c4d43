/*
 * Tests the single passes recheck_once and tick_once, and the endless thread bodies built on them:
 * executor_tick_thread and manifest_recheck_thread. The thread bodies run on the test's own thread
 * over FakeEnv. Each pause is recorded: the first `passes` pauses return at once, and the next one
 * throws FakeEnv::Stopped. So pauses ends up holding passes plus one entries. Log content is read
 * back from logs/corvane.log under the home.
 */
#include "corvane/shell/runtime/workers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <vector>

#include "corvane/shell/runtime/assemble.h"
#include "corvane/shell/runtime/operations.h"
#include "corvane/test_support/fake_runtime_env.h"
#include "corvane/test_support/files.h"
#include "corvane/test_support/temp_dir.h"
#include "test_runtime.h"

namespace corvane::shell::runtime {
namespace {

using corvane::test_support::FakeEnv;
using corvane::test_support::kFreshOrdered;
using corvane::test_support::kNewerManifest;
using corvane::test_support::read_text;
using corvane::test_support::TempDir;
using corvane::test_support::TestRuntime;
using corvane::test_support::write_text;
using std::chrono::seconds;

// Before any manifest the verdict stays not_checked. A removed manifest leaves the last verdict as
// it was. A manifest whose version is "x" resets the verdict to not_checked.
TEST(RecheckOnce, ANewManifestIsSeenAndAVanishedOneLeavesTheVerdict) {
    TestRuntime runtime;
    recheck_once(runtime.env(), runtime.home(), runtime.state());
    EXPECT_EQ(status_view(runtime.state()).update_verdict, "not_checked");
    write_text(runtime.home() / "release" / "latest.json", kNewerManifest);
    recheck_once(runtime.env(), runtime.home(), runtime.state());
    EXPECT_EQ(status_view(runtime.state()).update_verdict, "available");
    std::filesystem::remove(runtime.home() / "release" / "latest.json");
    recheck_once(runtime.env(), runtime.home(), runtime.state());
    EXPECT_EQ(status_view(runtime.state()).update_verdict, "available");
    write_text(runtime.home() / "release" / "latest.json",
               R"({"version":"x","min_supported_version":"0.1.0","platforms":{}})");
    recheck_once(runtime.env(), runtime.home(), runtime.state());
    EXPECT_EQ(status_view(runtime.state()).update_verdict, "not_checked");
}

// Builds a session whose sequence gap opened the given number of seconds before now, counted in
// unix seconds.
core::executor::SessionState gap_opened(std::int64_t seconds_ago) {
    core::executor::SessionState session;
    session.gap_since =
        core::executor::unix_seconds(std::chrono::system_clock::now()) - seconds_ago;
    return session;
}

TEST(TickOnce, LogsEachTimedOutSessionOnce) {
    TempDir home;
    auto built = execenv::build_executor(home.path(), core::files::posix_file_system());
    ASSERT_TRUE(built.has_value());
    Guarded<execenv::RuntimeExecutor> executor(std::move(*built), std::string(kExecutorPoisoned));
    executor.lock()->sessions.emplace("s-1", gap_opened(10));
    // Unlike the thread tests below, these two ticks use the real posix environment.
    tick_once(*posix_env(), home.path(), executor);
    tick_once(*posix_env(), home.path(), executor);
    // The regex must match the whole log, so a second tick that logged the same timeout again
    // would fail it.
    EXPECT_TRUE(std::regex_match(
        read_text(home.path() / "logs" / "corvane.log"),
        std::regex("[0-9]+ executor tick: sequence gap timeout in session s-1\n")));
}

// The worker bodies run on the test's thread: the fake environment's pauses return at once for the
// passes the test allows, then stop the endless loop.
TEST(TickThreadConcurrency, TicksEverySecondUntilTheTimeoutIsLogged) {
    TestRuntime runtime;
    const auto& executor = runtime.assembled().executor;
    ASSERT_NE(executor, nullptr);
    executor->lock()->sessions.emplace("s-2", gap_opened(6));
    // Three pauses return; the fourth throws Stopped out of the loop, and EXPECT_THROW catches it.
    runtime.env().passes = 3;
    EXPECT_THROW(executor_tick_thread(runtime.env(), runtime.home(), executor), FakeEnv::Stopped);
    EXPECT_EQ(runtime.env().pauses, std::vector<seconds>(4, seconds(1)))
        << "a one-second pause before each of the three ticks, and the fourth that stops it";
    const std::string log = read_text(runtime.home() / "logs" / "corvane.log");
    const std::string line = " executor tick: sequence gap timeout in session s-2\n";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    // Searching again from just past the first hit must find nothing, so the three ticks logged
    // the timeout only once.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged once: " << log;
}

TEST(TickThreadConcurrency, APoisonedExecutorEndsOnlyTheTickThread) {
    TestRuntime runtime;
    const auto& executor = runtime.assembled().executor;
    ASSERT_NE(executor, nullptr);
    // Throwing while the lock is held poisons the executor, in the same way TestRuntime::poison
    // does for the web state.
    try {
        auto locked = executor->lock();
        throw std::runtime_error("holder fails");
    } catch (const std::runtime_error&) {
    }
    runtime.env().passes = 5;
    testing::internal::CaptureStderr();
    // The test expects run_thread to return rather than rethrow, with the poison reported on
    // stderr. Five passes would allow more ticks, so the single recorded pause shows that the
    // thread stopped on its own.
    run_thread([&] { executor_tick_thread(runtime.env(), runtime.home(), executor); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "executor poisoned\n");
    EXPECT_EQ(runtime.env().pauses.size(), 1U) << "the thread ends at its first tick";
    // kFreshOrdered is the status in to_json's field order, unlike the key-sorted form served over
    // HTTP.
    EXPECT_EQ(status_view(runtime.state()).to_json(), kFreshOrdered) << "everything else runs on";
}

TEST(ManifestRecheckThread, PausesAnHourBeforeEachCheck) {
    TestRuntime runtime;
    write_text(runtime.home() / "release" / "latest.json", kNewerManifest);
    // One hour-long pause returns, a check runs, and the second pause throws; the available
    // verdict shows that the check ran after the first pause.
    runtime.env().passes = 1;
    EXPECT_THROW(manifest_recheck_thread(runtime.env(), runtime.home(), runtime.web()),
                 FakeEnv::Stopped);
    EXPECT_EQ(runtime.env().pauses, (std::vector<seconds>{seconds(3600), seconds(3600)}));
    EXPECT_EQ(status_view(runtime.state()).update_verdict, "available");
}

}  // namespace
}  // namespace corvane::shell::runtime
