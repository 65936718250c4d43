#include "process_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace corvane::app {

namespace {

bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

}  // namespace

void prepare_process() {
    // In ascending order: open returns the lowest free number, so each /dev/null lands on the
    // closed stream it is meant for. Not close-on-exec: a child process inherits its streams.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (is_open(fd)) {
            continue;
        }
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    // Every write to a pipe or socket whose reader has gone then fails with EPIPE, which its
    // caller handles, in both modes and from the first line on.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace corvane::app
