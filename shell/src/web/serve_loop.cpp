#include "serve_loop.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <deque>
#include <string>
#include <thread>

#include "corvane/core/posix.h"

namespace corvane::shell::web {

namespace {

// Zero means no timeout: the call waits as long as it takes.
void set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
    const timeval tv = core::posix::as_timeval(timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void set_io_timeout(int fd, std::chrono::milliseconds timeout) {
    const timeval tv = core::posix::as_timeval(timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void serve_connection(int fd, std::uint16_t bound_port, const ReplyRouter& router,
                      Exchange& exchange) {
    // Exactly one read: whatever did not arrive with it is never looked at.
    std::array<char, kReadLimit> buffer{};
    ssize_t received = -1;
    do {
        received = ::recv(fd, buffer.data(), buffer.size(), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        return;
    }
    // A peer that has gone away fails the send (MSG_NOSIGNAL: no SIGPIPE); nothing is left to tell.
    (void)core::posix::send_all(
        fd, answer(std::string_view(buffer.data(), static_cast<std::size_t>(received)), bound_port,
                   router, exchange));
}

// Takes, without waiting, the connections already completed on the listener and serves them in
// order, setting each one's timeouts: they were established before the listener had its timeouts
// and so did not inherit them.
void serve_waiting(int listener_fd, std::uint16_t bound_port, const ReplyRouter& router,
                   std::chrono::milliseconds io_timeout, Exchange& exchange) {
    std::deque<core::posix::UniqueFd>
        waiting;  // owns every taken descriptor, also if the router ends the thread
    const int flags = ::fcntl(listener_fd, F_GETFL);
    ::fcntl(listener_fd, F_SETFL, flags | O_NONBLOCK);
    for (;;) {
        const int fd = ::accept4(listener_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            waiting.emplace_back(fd);
        } else if (errno != EINTR && errno != ECONNABORTED) {
            break;  // nothing more waiting (or accept fails; the main loop copes with that)
        }
    }
    ::fcntl(listener_fd, F_SETFL, flags);
    for (const core::posix::UniqueFd& connection : waiting) {
        set_io_timeout(connection.get(), io_timeout);
        serve_connection(connection.get(), bound_port, router, exchange);
    }
}

}  // namespace

void serve_loop(Listener listener, const ReplyRouter& router,
                std::chrono::milliseconds io_timeout) {
    Exchange exchange;
    const std::uint16_t bound_port = listener.local_port();
    // A connection inherits the listener's timeouts when its handshake completes, so they are set
    // once here instead of twice per request (two system calls of the six a request costs). The
    // receive timeout also bounds each wait in accept: with no client in that time accept fails.
    set_io_timeout(listener.fd(), io_timeout);
    serve_waiting(listener.fd(), bound_port, router, io_timeout, exchange);
    for (;;) {
        int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // No client for a whole timeout: wait for the next one without a timeout, so that an
            // idle server does not wake every few seconds for nothing. Connections completed
            // meanwhile inherit no receive timeout, so the one accepted here and any that came
            // before the listener has its timeout back get theirs set one by one.
            set_receive_timeout(listener.fd(), std::chrono::milliseconds(0));
            do {
                fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            } while (fd < 0 && core::posix::accept_failure_passes(errno));
            set_receive_timeout(listener.fd(), io_timeout);
            if (fd >= 0) {
                const core::posix::UniqueFd connection(fd);
                set_io_timeout(connection.get(), io_timeout);
                serve_connection(connection.get(), bound_port, router, exchange);
            }
            serve_waiting(listener.fd(), bound_port, router, io_timeout, exchange);
            continue;
        }
        if (fd < 0) {
            if (!core::posix::accept_failure_passes(errno)) {
                std::this_thread::sleep_for(core::posix::kAcceptBackOff);
            }
            continue;
        }
        // Closes the accepted connection also when the router ends the thread.
        const core::posix::UniqueFd connection(fd);
        serve_connection(connection.get(), bound_port, router, exchange);
    }
}

}  // namespace corvane::shell::web
