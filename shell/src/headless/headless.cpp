#include "corvane/shell/headless/headless.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "corvane/core/fs_util.h"
#include "corvane/shell/log.h"
#include "corvane/shell/web/listener.h"
#include "corvane/shell/web/router.h"
#include "corvane/shell/web/serve.h"

namespace corvane::shell::runtime {

namespace {

void write_fd(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Writes one whole banner line straight to the descriptor, so a reader of a pipe or file sees it at
// once. A closed standard output drops the line; any other failure ends the program.
void write_banner(std::string_view line) {
    while (!line.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EBADF) {
                return;
            }
            write_fd(STDERR_FILENO, "write banner: " + core::fs_util::os_error_text(errno) + "\n");
            std::_Exit(1);
        }
        line.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void run_headless(Assembled assembled) {
    // A reader that has gone away must show up as EPIPE, never as a signal that ends the process.
    std::signal(SIGPIPE, SIG_IGN);
    {
        auto state = assembled.web->lock();
        const web::PairingView view = state->pairing->view();
        write_banner("corvane " + state->version +
                     " starting (paired=" + (view.paired ? "true" : "false") +
                     ", update=" + core::update::debug_text(state->update.last_verdict) + ")\n");
    }
    log::log_line(assembled.home, "start mode=headless");
    auto listener = web::bind_loopback(assembled.port);
    if (!listener) {
        write_fd(STDERR_FILENO, "bind loopback: " + listener.error() + "\n");
        std::_Exit(1);
    }
    write_banner("local web on http://127.0.0.1:" + std::to_string(assembled.port) + "/ (" +
                 std::to_string(web::routes().size()) +
                 " routes, read-only mirror + local actions only)\n");
    web::serve(std::move(*listener), std::move(assembled.web));
}

}  // namespace corvane::shell::runtime
