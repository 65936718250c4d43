#include "corvane/shell/runtime/workers.h"

#include <thread>

#include "corvane/shell/log.h"
#include "corvane/shell/runtime/environment.h"

namespace corvane::shell::runtime {

void tick_once(const std::filesystem::path& home, Guarded<execenv::RuntimeExecutor>& executor) {
    auto locked = executor.lock();
    for (const std::string& id : locked->tick()) {
        log::log_line(home, "executor tick: sequence gap timeout in session " + id);
    }
}

void executor_tick_thread(const std::filesystem::path& home, const SharedExecutor& executor) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        tick_once(home, *executor);
    }
}

void recheck_once(const std::filesystem::path& home, Guarded<web::WebState>& web) {
    // Read and parse without the lock; the lock covers only the comparison of versions.
    auto manifest = read_manifest(home);
    if (!manifest) {
        return;
    }
    auto state = web.lock();
    state->update.check(*manifest);
}

void manifest_recheck_thread(const std::filesystem::path& home, const web::SharedWebState& web) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(3600));
        recheck_once(home, *web);
    }
}

}  // namespace corvane::shell::runtime
