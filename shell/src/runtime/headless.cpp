#include "corvane/shell/runtime/headless.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "corvane/core/posix.h"
#include "corvane/shell/log.h"
#include "corvane/shell/web/listener.h"
#include "corvane/shell/web/router.h"
#include "corvane/shell/web/serve.h"

namespace corvane::shell::runtime {

namespace {

// Writes one whole line to standard error; a failure there has nowhere left to be told.
void write_error(std::string_view line) {
    (void)core::posix::write_all(STDERR_FILENO, line);
}

// Writes one whole banner line straight to the descriptor, so a reader of a pipe or file sees it at
// once. A closed standard output drops the line; any other failure ends the program.
void write_banner(std::string_view line) {
    const auto written = core::posix::write_all(STDOUT_FILENO, line);
    if (written || written.error().value() == EBADF) return;
    write_error(core::posix::os_error_message("write banner", written.error()) + "\n");
    std::_Exit(1);
}

}  // namespace

void run_headless(Assembled assembled) {
    {
        auto state = assembled.web->lock();
        const web::PairingView view = state->pairing->view();
        write_banner("corvane " + state->version +
                     " starting (paired=" + (view.paired ? "true" : "false") +
                     ", update=" + core::update::debug_text(state->update.last_verdict) + ")\n");
    }
    log::log_line(assembled.home, "start mode=headless", *assembled.env);
    auto listener = web::bind_loopback(assembled.port);
    if (!listener) {
        write_error("bind loopback: " + listener.error() + "\n");
        std::_Exit(1);
    }
    // The port the system bound, which differs from the one asked for when that was 0.
    write_banner("local web on http://127.0.0.1:" + std::to_string(listener->local_port()) + "/ (" +
                 std::to_string(web::routes().size()) +
                 " routes, read-only mirror + local actions only)\n");
    web::serve(std::move(*listener), std::move(assembled.web));
}

}  // namespace corvane::shell::runtime
