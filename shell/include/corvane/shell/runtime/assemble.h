// Runtime assembly: from the environment (env.h) to the running runtime that the desktop host and
// the headless mode serve.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "corvane/core/store.h"
#include "corvane/shell/env.h"
#include "corvane/shell/runtime/config.h"
#include "corvane/shell/runtime/time_code_source.h"
#include "corvane/shell/runtime/workers.h"
#include "corvane/shell/web/pairing_driver.h"
#include "corvane/shell/web/web_state.h"

namespace corvane::shell::runtime {

// The pairing driver assembly builds: the core's pairing over the credential file, with a
// TimeCodeSource on the environment's clock.
using AssembledPairingDriver = web::CorePairingDriver<core::store::OwnedStore, TimeCodeSource>;

// The enrollment every pairing driver of this program reports.
inline constexpr std::string_view kEnrollment = "skeleton-unenrolled";

// What assembly hands to the desktop host or the headless mode; owned by the caller for the rest
// of the process. The worker threads keep their own references, so dropping it stops nothing.
struct Assembled {
    std::filesystem::path home;  // as home_dir gave it, possibly relative or empty
    web::SharedWebState web;
    SharedExecutor executor;  // null when the executor could not be built
    std::uint16_t port = kDefaultPort;
    SharedEnv env;  // the environment it was assembled with; never null
};

// Builds the running runtime in one pass over `env`, which every reader, store and log line of the
// runtime goes through: reads the home directory from its variables and creates it (errors
// ignored), opens credential.json, rebuilds the pairing from the stored credential, builds the
// pairing driver with a fresh TimeCodeSource on its clock, the update manager with a first manifest
// check, and the executor (logging the outcome; on failure also "local executor assembly failed:
// {}" on standard error), shares the web state, starts the executor-tick thread (when there is an
// executor) and the manifest re-check thread through `env`, and picks the port. Reports no error.
// The program calls it once, with posix_env().
Assembled assemble(std::string_view version, SharedEnv env);

}  // namespace corvane::shell::runtime
