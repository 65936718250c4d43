/*
 * Tests drive a Pairing built on a FaultyStore and FakeCodes, so each test controls which codes
 * and salts begin draws and whether a credential save fails. begin turns a drawn code and salt
 * into a RegistrationRequest and records the plain code as pending, leaving the state and the
 * store untouched. complete saves the credential first and only on success moves the state to
 * Paired and drops the pending code. The call counters in FakeCodes show how far begin got before
 * it refused: offline refuses before drawing a code, and a malformed code is refused before a salt
 * is drawn. A last test runs the same flow through an OwnedStore handle.
 */
#include "corvane/core/pairing.h"

#include <gtest/gtest.h>

#include <deque>

#include "corvane/core/contract.h"
#include "corvane/test_support/temp_dir.h"

namespace corvane::core::pairing {
namespace {

using error::KvrError;
using error::KvrErrorKind;
using store::Credential;
using store::CredentialStore;
using store::FileStore;
using store::StoreError;
using store::StoreResult;

// Hands out the codes and salts it was given, in order, and counts the calls.
struct FakeCodes {
    // Each begin that draws a code needs an entry queued here beforehand, because next_code takes
    // the front of the queue with no check for an empty one; salts below follow the same rule.
    std::deque<std::string> codes;
    std::deque<std::string> salts;
    // Counts accumulate over the fixture's lifetime, so tests that loop compare against a baseline
    // rather than zero.
    int code_calls = 0;
    int salt_calls = 0;

    std::string next_code() {
        ++code_calls;
        std::string code = codes.front();
        codes.pop_front();
        return code;
    }
    std::string salt() {
        ++salt_calls;
        std::string salt = salts.front();
        salts.pop_front();
        return salt;
    }
};
// Checking the concept here makes a mismatch fail to compile at this line instead of deep inside
// the Pairing instantiation.
static_assert(CodeSource<FakeCodes>);

// A real FileStore whose credential saves fail while `fail_saves` is set.
class FaultyStore final : public CredentialStore {
  public:
    // Wraps a real FileStore, so successful saves reach the file and a FileStore opened later on
    // the same path reads them back.
    explicit FaultyStore(std::filesystem::path path) : inner_(FileStore::open(std::move(path))) {}

    StoreResult save_credential(const Credential& credential) override {
        // The injected failure returns before inner_ is called, so neither memory nor disk
        // changes; complete reports it as "store error: " followed by this message.
        if (fail_saves) {
            return unexpected(
                StoreError("write credential.json: No space left on device (os error 28)"));
        }
        return inner_.save_credential(credential);
    }
    // The remaining operations forward unchanged; only credential saves can be made to fail.
    std::optional<Credential> load_credential() const override { return inner_.load_credential(); }
    StoreResult save_session_data(std::string_view k, std::string_view v) override {
        return inner_.save_session_data(k, v);
    }
    std::optional<std::string> load_session_data(std::string_view k) const override {
        return inner_.load_session_data(k);
    }
    StoreResult clear_all() override { return inner_.clear_all(); }

    bool fail_saves = false;

  private:
    FileStore inner_;
};

class PairingTest : public testing::Test {
  protected:
    test_support::TempDir dir_;
    // dir_ is declared first so it exists before this initializer builds the store path from it.
    // The empty braces give the default state, pending code and code source; the test for
    // malformed codes shows the default state is unpaired.
    Pairing<FaultyStore, FakeCodes> pairing_{FaultyStore(dir_ / "credential.json"), {}, {}, {}};
};

// The connectivity flag is checked before anything else: no code or salt is drawn and the pending
// code and Paired state stay exactly as set.
TEST_F(PairingTest, BeginWhileOfflineTouchesNothing) {
    pairing_.pending_code = "111111";
    pairing_.state = PairingState::Paired{"L"};
    auto request = pairing_.begin(false, "device", "enrollment");
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error(), KvrError(KvrErrorKind::Offline));
    EXPECT_EQ(display_text(request.error()), "Offline");
    EXPECT_EQ(pairing_.codes.code_calls, 0);
    EXPECT_EQ(pairing_.codes.salt_calls, 0);
    EXPECT_EQ(pairing_.pending_code, "111111");
    EXPECT_EQ(pairing_.state, PairingState(PairingState::Paired{"L"}));
}

// Each bad code is drawn once and refused before a salt is drawn, so the earlier pending code
// survives and the state stays unpaired.
TEST_F(PairingTest, CodeThatIsNotSixAsciiDigitsIsRefused) {
    const std::string bad_codes[] = {
        "12345",
        "1234567",
        "12a456",
        "",
        "12 456",
        "-12345",
        "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96",  // full-width
                                                                                     // digits
    };
    for (const std::string& code : bad_codes) {
        SCOPED_TRACE(code);
        // Resetting the pending code on each pass lets each case show on its own that a refusal
        // leaves it alone.
        pairing_.pending_code = "111111";
        pairing_.codes.codes = {code};
        const int code_calls = pairing_.codes.code_calls;
        auto request = pairing_.begin(true, "device", "enrollment");
        ASSERT_FALSE(request);
        EXPECT_EQ(request.error(), KvrError(KvrErrorKind::MalformedMessage));
        EXPECT_EQ(display_text(request.error()), "MalformedMessage");
        EXPECT_EQ(pairing_.codes.code_calls, code_calls + 1);
        EXPECT_EQ(pairing_.codes.salt_calls, 0);
        EXPECT_EQ(pairing_.pending_code, "111111");
        EXPECT_TRUE(pairing_.state.is_unpaired());
    }
}

TEST_F(PairingTest, BeginReturnsTheRequestAndKeepsTheCodePending) {
    const std::string salt_a(64, 'a');
    const std::string salt_b(64, 'b');
    pairing_.state = PairingState::Paired{"L"};
    // Two codes and two salts are queued because each of the two begins below draws one of each.
    pairing_.codes.codes = {"012345", "999999"};
    pairing_.codes.salts = {salt_a, salt_b};

    auto first = pairing_.begin(true, "my-mac", "skeleton-unenrolled");
    ASSERT_TRUE(first);
    // The hash is the SHA-256 hex of the code followed by the salt, here "012345" then 64 'a'
    // characters; the request carries the hash and salt, and only pending_code keeps the plain
    // code.
    EXPECT_EQ(*first, (RegistrationRequest{contract::sha256_hex("012345" + salt_a), salt_a,
                                           "my-mac", "skeleton-unenrolled"}));
    EXPECT_EQ(pairing_.pending_code, "012345");

    auto second = pairing_.begin(true, "my-mac", "skeleton-unenrolled");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->salt, salt_b);
    EXPECT_EQ(second->code_hash, pairing_code_hash("999999", salt_b));
    // A second begin replaces the pending code instead of keeping the first.
    EXPECT_EQ(pairing_.pending_code, "999999");
    EXPECT_EQ(pairing_.codes.salt_calls, 2);
    // Begin never changes the state.
    EXPECT_EQ(pairing_.state, PairingState(PairingState::Paired{"L"}));
    // begin writes nothing, so no credential can be loaded.
    EXPECT_EQ(pairing_.store.load_credential(), std::nullopt);
}

// From each starting state, a failed save leaves state and pending code untouched; the retry
// succeeds and sets Paired with the new link, clears the pending code and persists the credential.
TEST_F(PairingTest, CompleteFollowsTheStore) {
    const PairingState starts[] = {
        PairingState::Unpaired{},
        PairingState::Pending{"receipt", 1700000000},
        PairingState::Paired{"old-link"},
    };
    for (const PairingState& start : starts) {
        // The variant index names which starting state a failure came from.
        SCOPED_TRACE(start.value.index());
        pairing_.state = start;
        pairing_.pending_code = "123456";

        pairing_.store.fail_saves = true;
        auto failed = pairing_.complete("new-link", "token");
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().display_text(),
                  "store error: write credential.json: No space left on device (os error 28)");
        EXPECT_EQ(pairing_.state, start);
        EXPECT_EQ(pairing_.pending_code, "123456");

        pairing_.store.fail_saves = false;
        ASSERT_TRUE(pairing_.complete("new-link", "token"));
        EXPECT_EQ(pairing_.state, PairingState(PairingState::Paired{"new-link"}));
        EXPECT_EQ(pairing_.pending_code, std::nullopt);
        EXPECT_EQ(pairing_.store.load_credential(), (Credential{"new-link", "token"}));
        // Opening a fresh FileStore on the same path shows the credential reached the file, not
        // just the wrapper's memory.
        EXPECT_EQ(FileStore::open(dir_ / "credential.json").load_credential(),
                  (Credential{"new-link", "token"}));
    }
}

// Because code and salt are joined with nothing between them, "12345" with "6abc" and "123456"
// with "abc" both hash the bytes "123456abc".
TEST(PairingCodeHash, IsTheDigestOfCodeThenSalt) {
    EXPECT_EQ(pairing_code_hash("123456", ""), contract::sha256_hex("123456"));
    EXPECT_EQ(pairing_code_hash("123456", "abc"), contract::sha256_hex("123456abc"));
    // No separator between the two: only the concatenated bytes count.
    EXPECT_EQ(pairing_code_hash("12345", "6abc"), pairing_code_hash("123456", "abc"));
}

// The configuration the runtime builds: an owned handle around a FileStore.
struct CountingCodes {
    int n = 0;
    // next_code increments n, salt only reads it; begin draws the code first, so the first begin
    // gives "000000" and a salt of 64 '1', the second "000001" and 64 '2'.
    std::string next_code() { return "00000" + std::to_string(n++ % 10); }
    std::string salt() { return std::string(64, static_cast<char>('0' + n % 10)); }
};

TEST(PairingWithOwnedStore, CompletesThroughTheHandle) {
    test_support::TempDir dir;
    // Here the store is an OwnedStore handle that owns a heap-allocated FileStore, and the state
    // starts explicitly unpaired with no pending code.
    Pairing<store::OwnedStore, CountingCodes> pairing{
        store::OwnedStore(std::make_unique<FileStore>(FileStore::open(dir / "credential.json"))),
        PairingState::Unpaired{}, std::nullopt, CountingCodes{}};
    auto first = pairing.begin(true, "d", "e");
    auto second = pairing.begin(true, "d", "e");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->salt, second->salt);
    ASSERT_TRUE(pairing.complete("link", "tok"));
    EXPECT_EQ(pairing.store.load_credential(), (Credential{"link", "tok"}));
    // clear_all through the handle reaches the FileStore and deletes its file.
    ASSERT_TRUE(pairing.store.clear_all());
    EXPECT_FALSE(std::filesystem::exists(dir / "credential.json"));
}

}  // namespace
}  // namespace corvane::core::pairing
