/*
 * Table-driven tests of KvrError: each kind's number, debug text and display text, the
 * ContractVersion list, stream output under a width and on a failed stream, and equality.
 */
#include "corvane/core/error.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

namespace corvane::core::error {
namespace {

// One expected row per kind; number is the kind's underlying integer value, so reordering the enum
// fails the test.
struct KindRow {
    KvrErrorKind kind;
    int number;
    const char* debug;
    const char* display;
};

// Kinds 0 to 6 display as a KVR code, a colon and the debug text, while kinds 7 to 12 display
// exactly their debug text. A ContractVersion built from the kind alone lists no versions.
constexpr KindRow kKinds[] = {
    {KvrErrorKind::ContractVersion, 0, "ContractVersion { supported: [] }",
     "KVR-CONTRACT-VERSION: ContractVersion { supported: [] }"},
    {KvrErrorKind::BindingMismatch, 1, "BindingMismatch", "KVR-BINDING-MISMATCH: BindingMismatch"},
    {KvrErrorKind::PairingThrottled, 2, "PairingThrottled",
     "KVR-PAIRING-THROTTLED: PairingThrottled"},
    {KvrErrorKind::LinkNotPaired, 3, "LinkNotPaired", "KVR-LINK-NOT-PAIRED: LinkNotPaired"},
    {KvrErrorKind::LinkOffline, 4, "LinkOffline", "KVR-LINK-OFFLINE: LinkOffline"},
    {KvrErrorKind::LinkRevoked, 5, "LinkRevoked", "KVR-LINK-REVOKED: LinkRevoked"},
    {KvrErrorKind::KillActive, 6, "KillActive", "KVR-KILL-ACTIVE: KillActive"},
    {KvrErrorKind::PairingInvalidCode, 7, "PairingInvalidCode", "PairingInvalidCode"},
    {KvrErrorKind::PairingExpired, 8, "PairingExpired", "PairingExpired"},
    {KvrErrorKind::PairingNotFound, 9, "PairingNotFound", "PairingNotFound"},
    {KvrErrorKind::Offline, 10, "Offline", "Offline"},
    {KvrErrorKind::SequenceGapTimeout, 11, "SequenceGapTimeout", "SequenceGapTimeout"},
    {KvrErrorKind::MalformedMessage, 12, "MalformedMessage", "MalformedMessage"},
};

TEST(KvrError, EveryKindHasItsNumberDebugAndDisplayText) {
    for (const KindRow& row : kKinds) {
        SCOPED_TRACE(row.debug);
        const KvrError error(row.kind);
        EXPECT_EQ(static_cast<int>(row.kind), row.number);
        EXPECT_EQ(debug_text(error), row.debug);
        EXPECT_EQ(display_text(error), row.display);
        // Streaming must give the same text as display_text.
        std::ostringstream out;
        out << error;
        EXPECT_EQ(out.str(), row.display);

        // Kinds 0..6 open with their code up to the first colon; 7..12 have no colon at all.
        const std::string display = display_text(error);
        if (row.number <= 6) {
            // The part before the first colon must start with KVR-; rfind with position 0 tests
            // only that prefix.
            EXPECT_EQ(display.substr(0, display.find(':')).rfind("KVR-", 0), 0U);
            // The rest is a colon, a space and the debug text, so the display adds nothing after
            // it.
            EXPECT_EQ(display.substr(display.find(':')), ": " + debug_text(error));
        } else {
            EXPECT_EQ(display.find(':'), std::string::npos);
        }
    }
}

// The list prints in the given order, comma and space separated, in decimal; 4294967295 checks
// that the largest 32-bit value prints in full.
TEST(KvrError, ContractVersionListsItsVersions) {
    const struct {
        std::vector<std::uint32_t> supported;
        const char* debug;
    } rows[] = {
        {{}, "ContractVersion { supported: [] }"},
        {{7}, "ContractVersion { supported: [7] }"},
        {{1, 2}, "ContractVersion { supported: [1, 2] }"},
        {{0, 4294967295U}, "ContractVersion { supported: [0, 4294967295] }"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.debug);
        const KvrError error = KvrError::contract_version(row.supported);
        EXPECT_EQ(error.supported(), row.supported);
        EXPECT_EQ(debug_text(error), row.debug);
        EXPECT_EQ(display_text(error), std::string("KVR-CONTRACT-VERSION: ") + row.debug);
    }
}

TEST(KvrError, StreamWidthAddsNoFill) {
    std::ostringstream out;
    // Both errors get width 40 and '*' fill, yet the only padding in the result is the two stars
    // before the 3-wide number 7.
    out << std::setw(40) << std::right << std::setfill('*') << KvrError(KvrErrorKind::Offline)
        << '|' << std::setw(40) << KvrError(KvrErrorKind::LinkOffline) << std::setw(3) << 7;
    // The width is consumed as by any formatted output: it pads neither error nor the next item.
    EXPECT_EQ(out.str(), "Offline|KVR-LINK-OFFLINE: LinkOffline**7");
}

TEST(KvrError, FailedStreamStaysFailed) {
    std::ostringstream out;
    // With badbit set beforehand, writing an error must neither clear the state nor produce
    // output.
    out.setstate(std::ios::badbit);
    out << KvrError(KvrErrorKind::Offline);
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(out.str(), "");
}

TEST(KvrError, EqualityComparesKindAndVersions) {
    EXPECT_EQ(KvrError(KvrErrorKind::Offline), KvrError(KvrErrorKind::Offline));
    EXPECT_NE(KvrError(KvrErrorKind::Offline), KvrError(KvrErrorKind::LinkOffline));
    // Errors of the same kind differ when their version lists do.
    EXPECT_NE(KvrError::contract_version({1}), KvrError::contract_version({2}));
}

}  // namespace
}  // namespace corvane::core::error
