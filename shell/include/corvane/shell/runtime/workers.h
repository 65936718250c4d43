// The runtime's worker threads: the executor tick and the manifest re-check. Assembly starts both
// detached through its environment; their bodies are here so that one round of each can be driven
// directly.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include "corvane/shell/env.h"
#include "corvane/shell/execenv.h"
#include "corvane/shell/guarded.h"
#include "corvane/shell/web/web_state.h"

namespace corvane::shell::runtime {

inline constexpr std::string_view kExecutorPoisoned = "executor poisoned";

// The executor shared by reference count with the tick thread, behind the executor lock
// ("executor poisoned"). Nothing but the tick thread takes that lock.
using SharedExecutor = std::shared_ptr<Guarded<execenv::RuntimeExecutor>>;

// The pauses the workers take before each pass, through their environment's sleep_for.
inline constexpr std::chrono::seconds kTickPause{1};
inline constexpr std::chrono::seconds kRecheckPause{3600};

// Forever: pause kTickPause, then tick_once. Ends its thread only on a poisoned executor lock.
[[noreturn]] void executor_tick_thread(Env& env, const std::filesystem::path& home,
                                       const SharedExecutor& executor);
// One tick under the executor lock, logging "executor tick: sequence gap timeout in session {}"
// for each reported id while the lock is held. The tick reads the wall clock itself (the core's
// Executor::tick), not the environment's.
void tick_once(Env& env, const std::filesystem::path& home,
               Guarded<execenv::RuntimeExecutor>& executor);

// Forever: pause kRecheckPause, then recheck_once. Ends its thread only on a poisoned web state.
[[noreturn]] void manifest_recheck_thread(Env& env, const std::filesystem::path& home,
                                          const web::SharedWebState& web);
// Reads the manifest through the environment's file system without a lock; when there is one,
// checks it under the web-state lock. A missing or unparsable manifest leaves the last verdict as
// it was.
void recheck_once(Env& env, const std::filesystem::path& home, Guarded<web::WebState>& web);

}  // namespace corvane::shell::runtime
