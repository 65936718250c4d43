/*
 * Tests CorePairingDriver over a FailingStore that wraps the real credential FileStore, and a
 * TimeCodeSource whose counter shows how many digests were drawn. make_driver builds the driver
 * the way assembly does: it opens home/credential.json, starts Paired with the stored link id or
 * else Unpaired, and passes a device name and enrollment. begin, unbind, accept_receipt and
 * complete change the pairing state, the pending code and the last request, and view() reports
 * them. Failures injected through fail_clear and fail_save show how each call behaves when the
 * file cannot be changed.
 */
#include "corvane/shell/web/pairing_driver.h"

#include <gtest/gtest.h>

#include <regex>

#include "corvane/core/contract.h"
#include "corvane/shell/runtime/time_code_source.h"
#include "corvane/test_support/files.h"
#include "corvane/test_support/temp_dir.h"
#include "fakes.h"

namespace corvane::shell::web {
namespace {

using core::pairing::PairingState;
using corvane::test_support::FailingStore;
using corvane::test_support::read_text;
using corvane::test_support::TempDir;
using corvane::test_support::write_text;
using Driver = CorePairingDriver<FailingStore, runtime::TimeCodeSource>;

// The credential file text that make_driver reads as paired with link-7; tests compare the file to
// it byte for byte to show it was not touched.
constexpr const char* kStoredCredential =
    R"({"credential":{"link_id":"link-7","token":"secret"},"session":{}})";

// A driver as assembly builds one, over the real FileStore of <home>/credential.json.
std::unique_ptr<Driver> make_driver(const std::filesystem::path& home) {
    auto file = std::make_unique<core::store::FileStore>(
        core::store::FileStore::open(home / "credential.json"));
    // Stays unpaired unless load_credential returns a credential; only the link id goes into the
    // state.
    PairingState state = PairingState::Unpaired{};
    if (auto credential = file->load_credential())
        state = PairingState::Paired{credential->link_id};
    // Braced in member order: the store, the start state, an empty optional and a default-built
    // code source. The two strings reappear in every request.
    return std::make_unique<Driver>(
        Driver::Pairing{FailingStore(std::move(file)), std::move(state), std::nullopt, {}},
        "mac.local", "skeleton-unenrolled");
}

TEST(CorePairingDriver, FreshDriverShowsNothing) {
    TempDir home;
    // A default PairingView means unpaired, with no link id, no code and no request.
    EXPECT_EQ(make_driver(home.path())->view(), PairingView{});
}

TEST(CorePairingDriver, BeginKeepsTheCodeAndTheRequest) {
    TempDir home;
    auto driver = make_driver(home.path());
    // The argument is whether the device is online; true lets begin go ahead.
    ASSERT_TRUE(driver->begin(true).has_value());
    const PairingView view = driver->view();
    ASSERT_TRUE(view.pending_code.has_value());
    EXPECT_TRUE(std::regex_match(*view.pending_code, std::regex("[0-9]{6}")));
    ASSERT_TRUE(view.last_request.has_value());
    const auto& request = *view.last_request;
    EXPECT_TRUE(std::regex_match(request.salt, std::regex("[0-9a-f]{64}")));
    EXPECT_TRUE(std::regex_match(request.code_hash, std::regex("[0-9a-f]{64}")));
    // code_hash is the SHA-256 hex of the code followed by the salt; for example, code 123456 and
    // salt s are hashed as the text "123456" + s.
    EXPECT_EQ(request.code_hash, core::contract::sha256_hex(*view.pending_code + request.salt));
    EXPECT_EQ(request.device_name, "mac.local");
    EXPECT_EQ(request.enrollment, "skeleton-unenrolled");
    // Beginning a pairing does not pair; only complete sets paired.
    EXPECT_FALSE(view.paired);
    EXPECT_EQ(driver->pairing.codes.counter, 2u);  // one digest for the code, one for the salt
}

TEST(CorePairingDriver, SecondBeginReplacesTheFirst) {
    TempDir home;
    auto driver = make_driver(home.path());
    ASSERT_TRUE(driver->begin(true).has_value());
    const PairingView first = driver->view();
    ASSERT_TRUE(driver->begin(true).has_value());
    const PairingView second = driver->view();
    // Each begin draws two digests, so two begins leave the counter at 4, and the second salt
    // differs from the first.
    EXPECT_EQ(driver->pairing.codes.counter, 4u);
    EXPECT_NE(first.last_request->salt, second.last_request->salt);
    // The view reports the latest code the driver holds.
    EXPECT_EQ(second.pending_code, driver->pairing.pending_code);
}

TEST(CorePairingDriver, OfflineBeginIsRefusedAndDrawsNothing) {
    TempDir home;
    auto driver = make_driver(home.path());
    ASSERT_TRUE(driver->begin(true).has_value());
    const PairingView before = driver->view();
    // A refused begin draws nothing: the counter stays at 2 and the view matches the one taken
    // before.
    const auto refused = driver->begin(false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Offline");
    EXPECT_EQ(driver->view(), before);
    EXPECT_EQ(driver->pairing.codes.counter, 2u);
}

TEST(CorePairingDriver, StoredCredentialMakesItPaired) {
    TempDir home;
    write_text(home.path() / "credential.json", kStoredCredential);
    const PairingView view = make_driver(home.path())->view();
    EXPECT_TRUE(view.paired);
    EXPECT_EQ(view.link_id, "link-7");
    // A loaded credential gives a paired view with no pending code.
    EXPECT_EQ(view.pending_code, std::nullopt);
}

TEST(CorePairingDriver, UnbindDeletesTheFileAndForgetsEverything) {
    TempDir home;
    write_text(home.path() / "credential.json", kStoredCredential);
    auto driver = make_driver(home.path());
    ASSERT_TRUE(driver->begin(true).has_value());
    ASSERT_TRUE(driver->unbind().has_value());
    EXPECT_EQ(driver->view(), PairingView{});
    EXPECT_FALSE(std::filesystem::exists(home.path() / "credential.json"));
    // Unbinding again after the file is gone still succeeds.
    EXPECT_TRUE(driver->unbind().has_value()) << "no file is no error";
}

TEST(CorePairingDriver, FailedUnbindKeepsStateAndCodeButNotTheRequest) {
    TempDir home;
    write_text(home.path() / "credential.json", kStoredCredential);
    auto driver = make_driver(home.path());
    ASSERT_TRUE(driver->begin(true).has_value());
    const PairingView before = driver->view();
    // fail_clear makes the store's clear return this text, and the driver puts "store error: " in
    // front of it.
    driver->pairing.store.fail_clear = "remove /x/credential.json: Is a directory (os error 21)";
    const auto failed = driver->unbind();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(),
              "store error: remove /x/credential.json: Is a directory (os error 21)");
    const PairingView after = driver->view();
    EXPECT_TRUE(after.paired);
    EXPECT_EQ(after.link_id, "link-7");
    EXPECT_EQ(after.pending_code, before.pending_code);
    // Even a failed unbind drops the last request, while the paired state, link id and code stay.
    EXPECT_EQ(after.last_request, std::nullopt);
}

TEST(CorePairingDriver, UndeletableFileGivesTheStoreText) {
    TempDir home;
    // A non-empty directory where the file belongs cannot be unlinked, also not by root.
    write_text(home.path() / "credential.json" / "keep", "x");
    auto driver = make_driver(home.path());
    const auto failed = driver->unbind();
    ASSERT_FALSE(failed.has_value());
    // Here the path appears in its string() form, because the real FileStore's own error is passed
    // through.
    EXPECT_EQ(failed.error(), "store error: remove " + (home.path() / "credential.json").string() +
                                  ": Is a directory (os error 21)");
}

TEST(CorePairingDriver, AcceptReceiptEntersPendingWithoutTouchingTheFile) {
    TempDir home;
    write_text(home.path() / "credential.json", kStoredCredential);
    auto driver = make_driver(home.path());
    // A receipt drops the paired flag and the link id and sets the expiry as given, even -5,
    // without touching the credential file.
    driver->accept_receipt({"receipt", -5});
    const PairingView view = driver->view();
    EXPECT_FALSE(view.paired);
    EXPECT_EQ(view.link_id, std::nullopt);
    EXPECT_EQ(view.pending_expires_at, -5);
    EXPECT_EQ(read_text(home.path() / "credential.json"), kStoredCredential);
}

TEST(CorePairingDriver, CompleteFollowsTheStore) {
    TempDir home;
    auto driver = make_driver(home.path());
    ASSERT_TRUE(driver->begin(true).has_value());
    // fail_save makes the save fail; complete then neither pairs nor clears the pending code.
    driver->pairing.store.fail_save = "write x: No space left on device (os error 28)";
    const auto failed = driver->complete("L", "T");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "store error: write x: No space left on device (os error 28)");
    EXPECT_FALSE(driver->view().paired);
    EXPECT_TRUE(driver->view().pending_code.has_value());

    driver->pairing.store.fail_save.reset();
    // Once saves work, complete writes the link id and token to the file in this exact JSON form,
    // marks the state paired and clears the code.
    ASSERT_TRUE(driver->complete("L", "T").has_value());
    const PairingView view = driver->view();
    EXPECT_TRUE(view.paired);
    EXPECT_EQ(view.link_id, "L");
    EXPECT_EQ(view.pending_code, std::nullopt);
    EXPECT_TRUE(view.last_request.has_value()) << "complete leaves the last request alone";
    EXPECT_EQ(read_text(home.path() / "credential.json"),
              R"({"credential":{"link_id":"L","token":"T"},"session":{}})");
}

}  // namespace
}  // namespace corvane::shell::web
