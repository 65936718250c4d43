// The runtime: assembly from the home directory and the environment, the status record and the
// four locked operations that both front ends use, the worker threads and the headless mode.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/core/expected.h"
#include "corvane/core/update.h"
#include "corvane/shell/env.h"
#include "corvane/shell/execenv.h"
#include "corvane/shell/guarded.h"
#include "corvane/shell/web.h"

namespace corvane::shell::runtime {

inline constexpr std::string_view kExecutorPoisoned = "executor poisoned";
inline constexpr std::uint16_t kDefaultPort = 17654;

// The executor shared by reference count with the tick thread, behind the executor lock
// ("executor poisoned"). Nothing but the tick thread takes that lock.
using SharedExecutor = std::shared_ptr<Guarded<execenv::RuntimeExecutor>>;

// What assembly hands to the desktop host or the headless mode; owned by the caller for the rest
// of the process. The worker threads keep their own references, so dropping it stops nothing.
struct Assembled {
    std::filesystem::path home;  // as home_dir gave it, possibly relative or empty
    web::SharedWebState web;
    SharedExecutor executor;  // null when the executor could not be built
    std::uint16_t port = kDefaultPort;
};

// ---- Environment rules ----

// CORVANE_HOME unchanged when set (empty gives the empty path); otherwise LOCALAPPDATA, else HOME,
// else "." joined with "corvane" (one separator unless the base ends with one; an empty base gives
// "corvane").
std::filesystem::path home_dir(const Environment& env);
std::filesystem::path home_dir();

// CORVANE_PORT when its whole value is an optional single "+" and one or more ASCII digits with a
// value of at most 65535 (leading zeros allowed, 0 accepted); 17654 otherwise.
std::uint16_t configured_port(const Environment& env);

// COMPUTERNAME when set, else HOSTNAME when set, else "unknown-device"; an empty value is used.
std::string device_name(const Environment& env);

// <home>/release/latest.json read whole as UTF-8 and parsed; nothing for every failure.
std::optional<core::update::Manifest> read_manifest(const std::filesystem::path& home);

// ---- Assembly ----

// Builds the running runtime in one pass: creates the home directory (errors ignored), opens
// credential.json, rebuilds the pairing from the stored credential, builds the pairing driver with
// a fresh TimeCodeSource, the update manager with a first manifest check, and the executor (logging
// the outcome; on failure also "local executor assembly failed: {}" on standard error), shares the
// web state, starts the detached executor-tick thread (when there is an executor) and the manifest
// re-check thread, and picks the port. Reports no error; a thread that cannot be started stops the
// program with "failed to spawn thread". Call once per process.
Assembled assemble(std::string_view version, const Environment& env);
Assembled assemble(std::string_view version);

// ---- Worker threads (bodies; assemble starts them detached) ----

// Forever: sleep 1 s, then tick_once. Ends its thread only on a poisoned executor lock.
[[noreturn]] void executor_tick_thread(std::filesystem::path home, SharedExecutor executor);
// One tick under the executor lock, logging "executor tick: sequence gap timeout in session {}"
// for each reported id while the lock is held.
void tick_once(const std::filesystem::path& home, Guarded<execenv::RuntimeExecutor>& executor);

// Forever: sleep 3600 s, then recheck_once. Ends its thread only on a poisoned web state.
[[noreturn]] void manifest_recheck_thread(std::filesystem::path home, web::SharedWebState web);
// Reads the manifest without a lock; when there is one, checks it under the web-state lock. A
// missing or unparsable manifest leaves the last verdict as it was.
void recheck_once(const std::filesystem::path& home, Guarded<web::WebState>& web);

// ---- Status and operations ----

// The status record; every request builds a new one and owns all of it.
struct StatusView {
    std::string version;
    bool paired = false;
    std::optional<std::string> link_id;
    std::optional<std::string> pending_code;
    std::optional<std::int64_t> pending_expires_at;
    bool session_active = false;
    std::string update_verdict;  // one of the five wire codes of verdict_code

    // Compact JSON, keys in declaration order (the page commands' reply). Absent values are null.
    std::string to_json() const;
    // The same seven entries as a JSON object value, whose keys are in ascending byte order (the
    // HTTP status replies and the status page).
    nlohmann::json to_json_value() const;

    friend bool operator==(const StatusView&, const StatusView&) = default;
};

// "not_checked" (none), "forced", "available", "up_to_date", "ahead".
std::string verdict_code(const std::optional<core::update::UpdateVerdict>& verdict);

// The record of a state whose lock the caller holds. Takes no lock, changes nothing, never fails.
StatusView status_view_of(const web::WebState& locked);

// The four locked operations: each locks the web state (a poisoned lock ends the calling thread
// with "web state poisoned"), acts, builds the record from the same locked state and unlocks, so
// the record shows the action's effect and nothing done after it. Error texts pass through
// unchanged.
StatusView status_view(Guarded<web::WebState>& web);
Expected<StatusView, std::string> begin_pairing(Guarded<web::WebState>& web);
Expected<StatusView, std::string> unbind(Guarded<web::WebState>& web);
StatusView end_session(Guarded<web::WebState>& web);

// ---- Headless mode ----

// Runs the local HTTP API alone on the calling (main) thread, never returning: prints
// "corvane {version} starting (paired={}, update={})" under the web-state lock, logs
// "start mode=headless", binds 127.0.0.1:{port}, prints "local web on http://127.0.0.1:{port}/
// (6 routes, read-only mirror + local actions only)" and serves. Each banner line is flushed at its
// line feed. A bind failure prints "bind loopback: {error}" on standard error and exits with
// status 1; a banner that cannot be written (other than to a closed standard output) exits with
// status 1.
[[noreturn]] void run_headless(Assembled assembled);

}  // namespace corvane::shell::runtime
