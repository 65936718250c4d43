// The error kinds of the core's pairing and link rules.
//
// A KvrError is a plain value: one of thirteen kinds with fixed numbers, and for ContractVersion
// the list of supported contract versions. The only thing the rest of the system does with one is
// turn it into its display text.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::core::error {

// Numbers are fixed: kinds 0 to 6 carry a "KVR-" code, kinds 7 to 12 do not.
enum class KvrErrorKind : std::uint8_t {
    ContractVersion = 0,
    BindingMismatch = 1,
    PairingThrottled = 2,
    LinkNotPaired = 3,
    LinkOffline = 4,
    LinkRevoked = 5,
    KillActive = 6,
    PairingInvalidCode = 7,
    PairingExpired = 8,
    PairingNotFound = 9,
    Offline = 10,
    SequenceGapTimeout = 11,
    MalformedMessage = 12,
};

class KvrError {
  public:
    // Any kind; a ContractVersion built this way has an empty list of supported versions.
    KvrError(KvrErrorKind kind) : kind_(kind) {}  // NOLINT: implicit, errors are built from kinds
    static KvrError contract_version(std::vector<std::uint32_t> supported);

    KvrErrorKind kind() const { return kind_; }
    // The supported contract versions; empty for every kind but ContractVersion.
    const std::vector<std::uint32_t>& supported() const { return supported_; }

    friend bool operator==(const KvrError&, const KvrError&) = default;

  private:
    KvrErrorKind kind_;
    std::vector<std::uint32_t> supported_;
};

// The kind name, e.g. "LinkOffline".
std::string_view kind_name(KvrErrorKind kind);

// Debug form: the kind name; for ContractVersion "ContractVersion { supported: [1, 2] }".
std::string debug_text(const KvrError& error);

// Display form, the text that leaves the core: "{code}: {debug form}" for kinds 0 to 6, the debug
// form alone for kinds 7 to 12. Cannot fail.
std::string display_text(const KvrError& error);

// Writes the display form. Width, fill and alignment set on the stream are ignored (the width is
// reset, as a formatted output would); a failing stream keeps its error state for the caller.
std::ostream& operator<<(std::ostream& out, const KvrError& error);

}  // namespace corvane::core::error
