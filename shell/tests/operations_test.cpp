/*
 * Tests the runtime operations over the guarded shared state. status_view reads a StatusView.
 * begin_pairing and unbind return the resulting view or an error text, and end_session returns the
 * view directly. TestRuntime supplies a home folder, optional stored credential JSON, a file
 * system whose operations can be made to fail, and a way to poison the state. The cases cover a
 * stored pairing, failing and refused calls that leave the state as it was, a repeatable session
 * end, and every operation ending the calling thread once the state is poisoned.
 */
#include "corvane/shell/runtime/operations.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <regex>

#include "corvane/core/fs_util.h"
#include "corvane/shell/guarded.h"
#include "test_runtime.h"

namespace corvane::shell::runtime {
namespace {

using corvane::test_support::kFreshOrdered;
using corvane::test_support::TestRuntime;

TEST(Operations, StoredCredentialShowsPairedUntilUnbound) {
    // The credential JSON is in place before the runtime starts, so the state begins paired with
    // link-7.
    TestRuntime runtime(R"({"credential":{"link_id":"link-7","token":"t"},"session":{}})");
    StatusView status = status_view(runtime.state());
    EXPECT_TRUE(status.paired);
    EXPECT_EQ(status.link_id, "link-7");
    EXPECT_EQ(status.pending_code, std::nullopt);

    const auto begun = begin_pairing(runtime.state());
    ASSERT_TRUE(begun.has_value());
    // Beginning a pairing keeps the stored pairing, draws a six-digit code and sets no expiry.
    EXPECT_TRUE(begun->paired);
    EXPECT_TRUE(std::regex_match(begun->pending_code.value_or(""), std::regex("[0-9]{6}")));
    EXPECT_EQ(begun->pending_expires_at, std::nullopt);

    // Unbinding clears the link id and the pending code, and deletes the credential file.
    const auto unbound = unbind(runtime.state());
    ASSERT_TRUE(unbound.has_value());
    EXPECT_FALSE(unbound->paired);
    EXPECT_EQ(unbound->link_id, std::nullopt);
    EXPECT_EQ(unbound->pending_code, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(runtime.home() / "credential.json"));
}

TEST(Operations, FailingUnbindReturnsTheTextAndKeepsThePairing) {
    TestRuntime runtime(R"({"credential":{"link_id":"link-7","token":"t"},"session":{}})");
    const auto begun = begin_pairing(runtime.state());
    ASSERT_TRUE(begun.has_value());
    // Makes the next remove fail with EISDIR, as if credential.json were a directory.
    runtime.env().file_system.fail(test_support::FaultyFileSystem::Op::Remove, EISDIR);
    const auto failed = unbind(runtime.state());
    ASSERT_FALSE(failed.has_value());
    // The text is "store error: ", then the operation and the displayed path, then the system
    // message and its number.
    EXPECT_EQ(failed.error(), "store error: remove " +
                                  core::fs_util::path_display(runtime.home() / "credential.json") +
                                  ": Is a directory (os error 21)");
    // Comparing against the view that begin returned shows the failed unbind changed nothing, the
    // pending code included.
    EXPECT_EQ(status_view(runtime.state()), *begun);
}

TEST(Operations, RefusedBeginReturnsTheDriverText) {
    TestRuntime runtime;
    // With the online flag off, the driver refuses, and its text is passed through unchanged.
    runtime.state().lock()->online = false;
    const auto refused = begin_pairing(runtime.state());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Offline");
}

TEST(Operations, EndSessionAlwaysSucceeds) {
    TestRuntime runtime;
    runtime.state().lock()->session_active = true;
    EXPECT_FALSE(end_session(runtime.state()).session_active);
    // Ending a session that is already ended also succeeds.
    EXPECT_FALSE(end_session(runtime.state()).session_active);
    // Afterwards the status JSON equals a fresh runtime's, so session_active was the only thing
    // changed.
    EXPECT_EQ(status_view(runtime.state()).to_json(), kFreshOrdered);
}

TEST(Operations, APoisonedStateEndsTheCallingThread) {
    TestRuntime runtime;
    // A poisoned state makes each operation print "web state poisoned" to stderr and throw
    // ThreadEnded.
    runtime.poison();
    testing::internal::CaptureStderr();
    EXPECT_THROW(status_view(runtime.state()), ThreadEnded);
    EXPECT_THROW((void)begin_pairing(runtime.state()), ThreadEnded);
    EXPECT_THROW((void)unbind(runtime.state()), ThreadEnded);
    EXPECT_THROW(end_session(runtime.state()), ThreadEnded);
    // Four operations give four lines: one message for each failed lock.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "web state poisoned\nweb state poisoned\nweb state poisoned\nweb state poisoned\n");
}

}  // namespace
}  // namespace corvane::shell::runtime
