#include "corvane/app/web_thread.h"

#include <thread>
#include <utility>

#include "corvane/shell/guarded.h"
#include "corvane/shell/log.h"
#include "corvane/shell/web/listener.h"
#include "corvane/shell/web/serve.h"

namespace corvane::app {

void start_web_thread(std::filesystem::path home, shell::web::SharedWebState web,
                      std::uint16_t port) {
    std::thread([home = std::move(home), web = std::move(web), port]() mutable {
        shell::run_thread([&] { debug_web_thread(home, std::move(web), port); });
    }).detach();
}

void debug_web_thread(const std::filesystem::path& home, shell::web::SharedWebState web,
                      std::uint16_t port) {
    auto listener = shell::web::bind_loopback(port);
    if (!listener) {
        shell::log::log_line(home, "debug web bind failed: " + listener.error());
        return;
    }
    shell::web::serve(std::move(*listener), std::move(web));
}

}  // namespace corvane::app
