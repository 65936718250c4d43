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

namespace corvane::shell::web {

namespace {

// The pause after an accept failure that does not pass by itself. Without it a process out of
// descriptors (EMFILE, ENFILE) or memory would retry at once, with the waiting connection still
// queued, and spin a core until something else frees one.
constexpr std::chrono::milliseconds kAcceptBackOff{50};

// Whether the next accept may follow at once: the receive time-out passed with no client, a
// signal came, or only that one connection failed.
bool accept_failure_passes(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED;
}

void set_io_timeout(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Writes all of `text`, continuing after partial writes. MSG_NOSIGNAL: a peer that has gone away
// yields EPIPE here instead of a SIGPIPE that would end the process. Failures are dropped.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void serve_connection(int fd, std::uint16_t bound_port, const Router& router) {
    // Exactly one read: whatever did not arrive with it is never looked at.
    std::array<char, kReadLimit> buffer{};
    ssize_t received = -1;
    do {
        received = ::recv(fd, buffer.data(), buffer.size(), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        return;
    }
    write_all(fd, answer(std::string_view(buffer.data(), static_cast<std::size_t>(received)),
                         bound_port, router));
}

// Closes the accepted connection also when the router ends the thread.
struct Connection {
    explicit Connection(int descriptor) : fd(descriptor) {}
    int fd;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { ::close(fd); }
};

// Takes, without waiting, the connections already completed on the listener and serves them in
// order, setting each one's timeouts: they were established before the listener had its timeouts
// and so did not inherit them.
void serve_waiting(int listener_fd, std::uint16_t bound_port, const Router& router,
                   std::chrono::milliseconds io_timeout) {
    std::deque<Connection>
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
    for (const Connection& connection : waiting) {
        set_io_timeout(connection.fd, io_timeout);
        serve_connection(connection.fd, bound_port, router);
    }
}

}  // namespace

void serve_loop(Listener listener, const Router& router, std::chrono::milliseconds io_timeout) {
    const std::uint16_t bound_port = listener.local_port();
    // A connection inherits the listener's timeouts when its handshake completes, so they are set
    // once here instead of twice per request (two system calls of the six a request costs). The
    // receive timeout also bounds each wait in accept: with no client in that time accept fails
    // and the loop accepts again.
    set_io_timeout(listener.fd(), io_timeout);
    serve_waiting(listener.fd(), bound_port, router, io_timeout);
    for (;;) {
        const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (!accept_failure_passes(errno)) {
                std::this_thread::sleep_for(kAcceptBackOff);
            }
            continue;
        }
        const Connection connection(fd);
        serve_connection(connection.fd, bound_port, router);
    }
}

}  // namespace corvane::shell::web
