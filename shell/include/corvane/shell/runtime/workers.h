// The runtime's worker threads: the executor tick and the manifest re-check. Assembly starts both
// detached; their bodies are here so that one round of each can be driven directly.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "corvane/shell/execenv.h"
#include "corvane/shell/guarded.h"
#include "corvane/shell/web/web_state.h"

namespace corvane::shell::runtime {

inline constexpr std::string_view kExecutorPoisoned = "executor poisoned";

// The executor shared by reference count with the tick thread, behind the executor lock
// ("executor poisoned"). Nothing but the tick thread takes that lock.
using SharedExecutor = std::shared_ptr<Guarded<execenv::RuntimeExecutor>>;

// Forever: sleep 1 s, then tick_once. Ends its thread only on a poisoned executor lock.
[[noreturn]] void executor_tick_thread(const std::filesystem::path& home,
                                       const SharedExecutor& executor);
// One tick under the executor lock, logging "executor tick: sequence gap timeout in session {}"
// for each reported id while the lock is held.
void tick_once(const std::filesystem::path& home, Guarded<execenv::RuntimeExecutor>& executor);

// Forever: sleep 3600 s, then recheck_once. Ends its thread only on a poisoned web state.
[[noreturn]] void manifest_recheck_thread(const std::filesystem::path& home,
                                          const web::SharedWebState& web);
// Reads the manifest without a lock; when there is one, checks it under the web-state lock. A
// missing or unparsable manifest leaves the last verdict as it was.
void recheck_once(const std::filesystem::path& home, Guarded<web::WebState>& web);

}  // namespace corvane::shell::runtime
