/*
 * Serves the runtime's web handlers on a loopback listener from a separate thread; a failed bind
 * is logged, and nothing is served.
 */
#include "corvane/app/web_thread.h"

#include <utility>

#include "corvane/shell/log.h"
#include "corvane/shell/web/listener.h"
#include "corvane/shell/web/serve.h"

namespace corvane::app {

void start_web_thread(const shell::runtime::Assembled& rt) {
    // Captured by value, so the thread works on its own copy of rt.
    rt.env->start_thread([rt] { debug_web_thread(rt); });
}

void debug_web_thread(const shell::runtime::Assembled& rt) {
    auto listener = shell::web::bind_loopback(rt.port);
    if (!listener) {
        shell::log::log_line(rt.home, "debug web bind failed: " + listener.error(), *rt.env);
        return;
    }
    shell::web::serve(std::move(*listener), rt.web);
}

}  // namespace corvane::app
