// Runtime assembly: from the home directory and the environment to the running runtime that the
// desktop host and the headless mode serve.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "corvane/core/pairing.h"
#include "corvane/core/store.h"
#include "corvane/core/update.h"
#include "corvane/shell/env.h"
#include "corvane/shell/runtime/environment.h"
#include "corvane/shell/runtime/workers.h"
#include "corvane/shell/web/web_state.h"

namespace corvane::shell::runtime {

// What assembly hands to the desktop host or the headless mode; owned by the caller for the rest
// of the process. The worker threads keep their own references, so dropping it stops nothing.
struct Assembled {
    std::filesystem::path home;  // as home_dir gave it, possibly relative or empty
    web::SharedWebState web;
    SharedExecutor executor;  // null when the executor could not be built
    std::uint16_t port = kDefaultPort;
};

// Builds the running runtime in one pass: creates the home directory (errors ignored), opens
// credential.json, rebuilds the pairing from the stored credential, builds the pairing driver with
// a fresh TimeCodeSource, the update manager with a first manifest check, and the executor (logging
// the outcome; on failure also "local executor assembly failed: {}" on standard error), shares the
// web state, starts the detached executor-tick thread (when there is an executor) and the manifest
// re-check thread, and picks the port. Reports no error; a thread that cannot be started stops the
// program with "failed to spawn thread". Call once per process.
Assembled assemble(std::string_view version, const Environment& env);
Assembled assemble(std::string_view version);

// The pieces assembly joins, for whoever builds the web state without the rest of assembly (no
// home directory, threads or executor), such as a test over a store that fails on demand.

// The enrollment every pairing driver of this program reports.
inline constexpr std::string_view kEnrollment = "skeleton-unenrolled";

// The pairing state the credential in `store` gives: paired with its link id, else unpaired. Only
// the link id decides; the token stays in the store.
core::pairing::PairingState stored_pairing_state(const core::store::CredentialStore& store);

// The update manager of a runtime running `version`, before any manifest was checked.
core::update::UpdateManager update_manager(std::string_view version);

// The web state as assembly shares it: `version`, `update`, the initial mirror, `pairing`, no
// session, online.
web::SharedWebState share_web_state(std::string_view version, core::update::UpdateManager update,
                                    std::unique_ptr<web::PairingDriver> pairing);

}  // namespace corvane::shell::runtime
