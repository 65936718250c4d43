/*
 * Bodies of two endless background loops. One ticks the shared executor and logs every session id
 * the tick reports as timed out on a sequence gap. The other rereads the manifest and passes it to
 * the update checker of the shared web state. Each loop sleeps before its first step.
 */
#include "corvane/shell/runtime/workers.h"

#include "corvane/shell/log.h"
#include "corvane/shell/runtime/config.h"

namespace corvane::shell::runtime {

void tick_once(Env& env, const std::filesystem::path& home,
               Guarded<execenv::RuntimeExecutor>& executor) {
    // The lock stays held through the logging loop as well, because the ids come from the tick of
    // the locked executor.
    auto locked = executor.lock();
    for (const std::string& id : locked->tick()) {
        log::log_line(home, "executor tick: sequence gap timeout in session " + id, env);
    }
}

void executor_tick_thread(Env& env, const std::filesystem::path& home,
                          const SharedExecutor& executor) {
    for (;;) {
        env.sleep_for(kTickPause);
        tick_once(env, home, *executor);
    }
}

void recheck_once(Env& env, const std::filesystem::path& home, Guarded<web::WebState>& web) {
    // Read and parse without the lock; the lock covers only the comparison of versions.
    auto manifest = read_manifest(home, env.files());
    // A manifest that cannot be read leaves the update state as it was, and the next round tries
    // again.
    if (!manifest) {
        return;
    }
    auto state = web.lock();
    state->update.check(*manifest);
}

void manifest_recheck_thread(Env& env, const std::filesystem::path& home,
                             const web::SharedWebState& web) {
    for (;;) {
        env.sleep_for(kRecheckPause);
        recheck_once(env, home, *web);
    }
}

}  // namespace corvane::shell::runtime
