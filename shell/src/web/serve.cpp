#include "corvane/shell/web/serve.h"

#include "corvane/shell/web/router.h"
#include "serve_loop.h"

namespace corvane::shell::web {

void serve(Listener listener, SharedWebState web, std::chrono::milliseconds io_timeout) {
    const Router router = [web = std::move(web)](std::string_view method, std::string_view path) {
        return handle(*web, method, path);
    };
    serve_loop(std::move(listener), router, io_timeout);
}

}  // namespace corvane::shell::web
