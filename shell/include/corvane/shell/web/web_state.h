// The runtime's one shared mutable state, WebState, behind its lock. Nothing here knows about HTTP
// or the page: the operations read and change it, the web side and the page commands call those.
//
// Lock rule: after assembly every read or write of any WebState field, including every call on
// `pairing` and `update`, happens while the web-state lock (the Guarded around it) is held. Each
// holder keeps it for one operation and never takes another lock meanwhile. A holder that leaves
// its section by an exception poisons the state; every later locker ends its thread with
// "web state poisoned" (see guarded.h).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "corvane/core/update.h"
#include "corvane/shell/guarded.h"
#include "corvane/shell/web/pairing_driver.h"

namespace corvane::shell::web {

inline constexpr std::string_view kWebStatePoisoned = "web state poisoned";

struct WebState {
    core::update::UpdateManager update;  // running version, platform key, last verdict
    std::string version;                 // the version the runtime was assembled with
    nlohmann::json mirror;               // {"systems":[]}; never changes
    std::unique_ptr<PairingDriver> pairing;
    bool session_active = false;  // nothing sets it to true
    bool online = true;           // never changes; handed to every begin
};

// The web state shared by reference count between the HTTP server, the page commands and the
// manifest re-check thread for the life of the process.
using SharedWebState = std::shared_ptr<Guarded<WebState>>;

// Puts `state` behind its lock, with the poisoned message "web state poisoned".
SharedWebState share(WebState state);

// The mirror value every runtime starts with: {"systems":[]}.
nlohmann::json initial_mirror();

}  // namespace corvane::shell::web
