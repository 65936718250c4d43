// The runtime's view of pairing: the PairingDriver interface, its snapshot PairingView, and
// CorePairingDriver, which owns the core Pairing together with the device's identity and the last
// registration request. Every failure leaves a driver as a display text.
//
// Thread: a driver has no lock of its own. Every call, `view` included, happens while the caller
// holds the web-state lock (see web_state.h); the driver may be used from whichever thread holds
// it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "corvane/core/error.h"
#include "corvane/core/expected.h"
#include "corvane/core/pairing.h"
#include "corvane/core/store.h"

namespace corvane::shell::web {

// A pairing receipt from the console: its text and its expiry in Unix seconds.
using PairingReceipt = core::pairing::PairingState::Pending;

// A snapshot for display; all fields are copies.
struct PairingView {
    bool paired = false;                             // the state is Paired
    std::optional<std::string> link_id;              // the link id of Paired
    std::optional<std::string> pending_code;         // the pending six-digit code
    std::optional<std::int64_t> pending_expires_at;  // the expiry carried by Pending
    std::optional<core::pairing::RegistrationRequest> last_request;

    friend bool operator==(const PairingView&, const PairingView&) = default;
};

class PairingDriver {
  public:
    virtual ~PairingDriver() = default;

    // Changes nothing.
    virtual PairingView view() const = 0;
    // The display fields of view() (all but `last_request`, which is left empty) written over
    // `out`, reusing the room its strings already have: a driver that overrides this allocates
    // nothing once `out` has held a view of the same shape. Changes nothing.
    virtual void display_view(PairingView& out) const {
        out = view();
        out.last_request.reset();
    }
    // Begins pairing: a new pending code and registration request. On refusal the KvrError's
    // display text ("Offline", "MalformedMessage"); request, code and state stay as they were.
    virtual Expected<void, std::string> begin(bool online) = 0;
    // Enters the pending state with `receipt`, whatever the state was. Writes no store.
    virtual void accept_receipt(PairingReceipt receipt) = 0;
    // Stores the credential and becomes paired; on a store failure its display text
    // ("store error: ...") and nothing else changes.
    virtual Expected<void, std::string> complete(std::string link_id, std::string token) = 0;
    // Forgets the last request, then clears the store (deleting its file). Only on success clears
    // the pending code and becomes unpaired; on failure the store's display text.
    virtual Expected<void, std::string> unbind() = 0;

  protected:
    PairingDriver() = default;
    PairingDriver(const PairingDriver&) = default;
    PairingDriver& operator=(const PairingDriver&) = default;
};

template <std::derived_from<core::store::CredentialStore> Store, core::pairing::CodeSource Codes>
class CorePairingDriver final : public PairingDriver {
  public:
    using Pairing = core::pairing::Pairing<Store, Codes>;

    CorePairingDriver(Pairing pairing, std::string device_name, std::string enrollment)
        : pairing(std::move(pairing)),
          device_name(std::move(device_name)),
          enrollment(std::move(enrollment)) {}

    PairingView view() const override {
        PairingView view;
        display_view(view);
        view.last_request = last_request;
        return view;
    }

    void display_view(PairingView& out) const override {
        // Assigning into an engaged optional copies into the string it holds, keeping its room.
        const auto* paired = pairing.state.paired();
        out.paired = paired != nullptr;
        if (paired != nullptr) {
            out.link_id = paired->link_id;
        } else {
            out.link_id.reset();
        }
        const auto* pending = pairing.state.pending();
        out.pending_expires_at =
            pending != nullptr ? std::optional<std::int64_t>(pending->expires_at) : std::nullopt;
        out.pending_code = pairing.pending_code;
        out.last_request.reset();
    }

    Expected<void, std::string> begin(bool online) override {
        auto request = pairing.begin(online, device_name, enrollment);
        if (!request) {
            return unexpected(core::error::display_text(request.error()));
        }
        last_request = std::move(*request);
        return {};
    }

    void accept_receipt(PairingReceipt receipt) override { pairing.state = std::move(receipt); }

    Expected<void, std::string> complete(std::string link_id, std::string token) override {
        auto done = pairing.complete(std::move(link_id), std::move(token));
        if (!done) {
            return unexpected(done.error().display_text());
        }
        return {};
    }

    Expected<void, std::string> unbind() override {
        last_request.reset();
        auto cleared = pairing.store.clear_all();
        if (!cleared) {
            return unexpected(cleared.error().display_text());
        }
        pairing.pending_code.reset();
        pairing.state = core::pairing::PairingState::Unpaired{};
        return {};
    }

    Pairing pairing;
    const std::string device_name;  // passed to every begin
    const std::string enrollment;   // passed to every begin
    std::optional<core::pairing::RegistrationRequest> last_request;
};

}  // namespace corvane::shell::web
