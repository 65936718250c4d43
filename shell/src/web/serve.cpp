/*
 * Serves requests on the listener through a router built over the shared web state, for as long as
 * the serve loop runs.
 */
#include "corvane/shell/web/serve.h"

#include "corvane/shell/web/router.h"
#include "serve_loop.h"

namespace corvane::shell::web {

void serve(Listener listener, SharedWebState web, std::chrono::milliseconds io_timeout) {
    serve_loop(std::move(listener), serving_router(std::move(web)), io_timeout);
}

}  // namespace corvane::shell::web
