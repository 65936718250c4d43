/*
 * Tests assemble, which turns a version string and an environment into the home folder, port,
 * executor, shared web state and log. The cases are a fresh home; a stored credential with a newer
 * manifest and a custom port; an executor that cannot be built; and a fake environment that counts
 * threads and fails reads.
 */
#include "corvane/shell/runtime/assemble.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <regex>

#include "corvane/shell/runtime/operations.h"
#include "corvane/test_support/fake_env.h"
#include "corvane/test_support/fake_runtime_env.h"
#include "corvane/test_support/files.h"
#include "corvane/test_support/temp_dir.h"
#include "test_runtime.h"

namespace corvane::shell::runtime {
namespace {

using corvane::test_support::fake_env;
using corvane::test_support::kFreshOrdered;
using corvane::test_support::kFreshSorted;
using corvane::test_support::kNewerManifest;
using corvane::test_support::read_text;
using corvane::test_support::TempDir;
using corvane::test_support::TestRuntime;
using corvane::test_support::write_text;

// Assembly starts detached worker threads, so these suites carry the concurrency label.
TEST(AssembleConcurrency, FreshHomeGivesTheFreshStatus) {
    TempDir base;
    // Two missing levels below the temporary base, so the test shows that assemble creates the
    // whole chain of folders.
    const auto home = base.path() / "a" / "b";
    const Assembled assembled =
        assemble("0.2.0", posix_env(fake_env({{"CORVANE_HOME", home.string()}})));
    EXPECT_EQ(assembled.home, home);
    EXPECT_TRUE(std::filesystem::is_directory(home));
    EXPECT_EQ(assembled.port, kDefaultPort);
    ASSERT_NE(assembled.executor, nullptr);
    // Status JSON is checked both ways: to_json keeps field order, while to_json_value().dump()
    // gives sorted keys, each against its own test-support constant.
    EXPECT_EQ(status_view(*assembled.web).to_json(), kFreshOrdered);
    EXPECT_EQ(status_view(*assembled.web).to_json_value().dump(), kFreshSorted);
    EXPECT_EQ(assembled.web->lock()->mirror.dump(), R"({"systems":[]})");
    EXPECT_FALSE(std::filesystem::exists(home / "credential.json"))
        << "opening never creates the file";
    // The line starts with the clock's seconds, which vary from run to run, so a regex accepts any
    // digits before the fixed text.
    EXPECT_TRUE(std::regex_match(
        read_text(home / "logs" / "corvane.log"),
        std::regex("[0-9]+ executor assembled \\(traces sealed under <home>/traces\\)\n")));
}

TEST(AssembleConcurrency, StoredCredentialAndManifestAtStart) {
    TempDir home;
    // The link id holds escaped quotes, which must come back escaped the same way in the status
    // JSON below.
    write_text(home.path() / "credential.json",
               R"({"credential":{"link_id":"link-\"7\"","token":"t"},"session":{}})");
    write_text(home.path() / "release" / "latest.json", kNewerManifest);
    const Assembled assembled =
        assemble("0.2.0", posix_env(fake_env({{"CORVANE_HOME", home.path().string()},
                                              {"CORVANE_PORT", "+08080"},
                                              {"HOSTNAME", "mac.local"}})));
    // "+08080" becomes 8080 because one leading plus and any leading zeros are accepted, as
    // config_test also shows.
    EXPECT_EQ(assembled.port, 8080);
    EXPECT_EQ(
        status_view(*assembled.web).to_json(),
        R"({"version":"0.2.0","paired":true,"link_id":"link-\"7\"","pending_code":null,"pending_expires_at":null,"session_active":false,"update_verdict":"available"})");
    // Starting a pairing records a request whose device name is taken from HOSTNAME in the
    // environment given to assemble.
    const auto begun = begin_pairing(*assembled.web);
    ASSERT_TRUE(begun.has_value());
    const auto view = assembled.web->lock()->pairing->view();
    EXPECT_EQ(view.last_request->device_name, "mac.local");
    EXPECT_EQ(view.last_request->enrollment, "skeleton-unenrolled");
}

TEST(AssembleConcurrency, ExecutorFailureIsLoggedAndReported) {
    TempDir home;
    // This user's own link, leading nowhere: followed, it gives no folder to keep traces in.
    std::filesystem::create_symlink("nowhere/at/all", home.path() / "traces");
    // Stderr is captured before assembly because the failure is printed there as well as written
    // to the log.
    testing::internal::CaptureStderr();
    const Assembled assembled =
        assemble("0.2.0", posix_env(fake_env({{"CORVANE_HOME", home.path().string()}})));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "local executor assembly failed: create sealed dir: No such file or directory (os "
              "error 2)\n");
    // A failed executor leaves a null pointer instead of stopping assembly; the web state is still
    // built and reports the fresh status.
    EXPECT_EQ(assembled.executor, nullptr);
    EXPECT_TRUE(std::regex_match(read_text(home.path() / "logs" / "corvane.log"),
                                 std::regex("[0-9]+ executor assembly failed: create sealed dir: "
                                            "No such file or directory \\(os error 2\\)\n")));
    EXPECT_EQ(status_view(*assembled.web).to_json(), kFreshOrdered) << "the runtime runs on";
}

TEST(Assemble, GoesThroughItsEnvironmentForFilesClockAndThreads) {
    TempDir home;
    write_text(home.path() / "release" / "latest.json", kNewerManifest);
    // A shared fake environment whose clock, faulty file system and thread counter the test sets
    // and then reads back.
    auto env = test_support::FakeEnv::make({{"CORVANE_HOME", home.path().string()}});
    env->time = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    // Every read fails with EACCES, so the manifest written above cannot be read and the verdict
    // falls back to not_checked.
    env->file_system.fail(test_support::FaultyFileSystem::Op::Read, EACCES);
    const Assembled assembled = assemble("0.2.0", env);
    EXPECT_EQ(assembled.env, env);
    EXPECT_EQ(env->threads_asked, 2) << "the tick and the re-check, asked of the environment";
    // The time stamp is exactly the fake clock's seconds, which shows the log takes its time from
    // the environment.
    EXPECT_EQ(read_text(home.path() / "logs" / "corvane.log"),
              "1700000000 executor assembled (traces sealed under <home>/traces)\n");
    EXPECT_EQ(status_view(*assembled.web).update_verdict, "not_checked")
        << "the manifest is read through the environment's file system";
}

}  // namespace
}  // namespace corvane::shell::runtime
