// The pairing state machine and the hashing of pairing codes.
//
// Pairing does no input or output of its own: every effect goes through the credential store and
// the code source that its owner supplies. It has no lock, no timer and no clock; the owner
// serializes every call and every direct field access, and may move it to another thread together
// with its store and code source.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "corvane/core/error.h"
#include "corvane/core/expected.h"
#include "corvane/core/store.h"

namespace corvane::core::pairing {

// A supplier of pairing codes and salts. next_code should give six ASCII digits. Both operations
// may change the source's own state. Pairing binds the source's type at compile time.
template <typename T>
concept CodeSource = requires(T& source) {
    { source.next_code() } -> std::convertible_to<std::string>;
    { source.salt() } -> std::convertible_to<std::string>;
};

struct PairingState {
    struct Unpaired {
        friend bool operator==(const Unpaired&, const Unpaired&) = default;
    };
    // A pairing receipt from the console: its text and its expiry (Unix seconds). Nothing computes
    // or enforces the expiry.
    struct Pending {
        std::string receipt;
        std::int64_t expires_at = 0;
        friend bool operator==(const Pending&, const Pending&) = default;
    };
    struct Paired {
        std::string link_id;
        friend bool operator==(const Paired&, const Paired&) = default;
    };

    PairingState() = default;
    PairingState(Unpaired s) : value(s) {}            // NOLINT: implicit, as a variant
    PairingState(Pending s) : value(std::move(s)) {}  // NOLINT
    PairingState(Paired s) : value(std::move(s)) {}   // NOLINT

    const Pending* pending() const { return std::get_if<Pending>(&value); }
    const Paired* paired() const { return std::get_if<Paired>(&value); }
    bool is_unpaired() const { return std::holds_alternative<Unpaired>(value); }

    friend bool operator==(const PairingState&, const PairingState&) = default;

    std::variant<Unpaired, Pending, Paired> value;
};

// What beginning pairing produces for the console. The plain code is not in it.
struct RegistrationRequest {
    std::string code_hash;  // pairing_code_hash(code, salt)
    std::string salt;
    std::string device_name;
    std::string enrollment;

    friend bool operator==(const RegistrationRequest&, const RegistrationRequest&) = default;
};

// sha256_hex of the code's bytes followed directly by the salt's bytes.
std::string pairing_code_hash(std::string_view code, std::string_view salt);

// True for exactly six bytes, each an ASCII digit.
bool is_pairing_code(std::string_view code);

// The state machine. The owner builds it with all four fields given (aggregate initialization),
// e.g.
//     Pairing<OwnedStore, TimeCodeSource>{std::move(store), PairingState::Unpaired{}, {}, {}}
// and reads or writes `state` and `pending_code` directly.
template <std::derived_from<store::CredentialStore> Store, CodeSource Codes>
struct Pairing {
    Store store;
    PairingState state;
    std::optional<std::string> pending_code;  // plain code of the last successful begin
    Codes codes;

    // Offline is refused before anything else. Otherwise draws a code; a code that is not six ASCII
    // digits gives MalformedMessage (the salt is not drawn). Then draws the salt, keeps the code as
    // the pending code (replacing an earlier one) and returns the request. Never touches `state`
    // or the store.
    Expected<RegistrationRequest, error::KvrError> begin(bool online, std::string_view device_name,
                                                         std::string_view enrollment) {
        if (!online) return unexpected(error::KvrError(error::KvrErrorKind::Offline));
        std::string code = codes.next_code();
        if (!is_pairing_code(code)) {
            return unexpected(error::KvrError(error::KvrErrorKind::MalformedMessage));
        }
        std::string salt = codes.salt();
        RegistrationRequest request{pairing_code_hash(code, salt), std::move(salt),
                                    std::string(device_name), std::string(enrollment)};
        pending_code = std::move(code);
        return request;
    }

    // Saves the credential; only after the store reported success clears the pending code and
    // makes the state paired with `link_id`. From any state; checks nothing against the pending
    // code. A store failure is returned unchanged and leaves state and pending code as they were.
    store::StoreResult complete(std::string link_id, std::string token) {
        store::StoreResult saved =
            store.save_credential(store::Credential{link_id, std::move(token)});
        if (!saved) return saved;
        pending_code.reset();
        state = PairingState::Paired{std::move(link_id)};
        return {};
    }
};

}  // namespace corvane::core::pairing
