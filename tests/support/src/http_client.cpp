/*
 * Implements the loopback client with raw IPv4 sockets to 127.0.0.1. Client wraps one blocking
 * connection whose reads give up after 20 seconds. http_exchange instead drives a single
 * non-blocking exchange with poll, sending and receiving in one loop until the server closes,
 * resets or the deadline passes. round_trip and request build on these for the common case.
 */
#include "corvane/test_support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace corvane::test_support {

using core::posix::UniqueFd;

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

// Binding to port 0 lets the kernel pick an unused port, which getsockname reads back; the socket
// closes on return, so another process may take the port before the caller binds it.
std::uint16_t free_port() {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::system_error(errno, std::generic_category(), "bind");
    }
    return ntohs(address.sin_port);
}

UniqueFd connect_loopback(std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    const sockaddr_in address = loopback(port);
    // A call interrupted by a signal is repeated; any other failure, such as a refused connection,
    // yields an empty descriptor.
    while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINTR) return UniqueFd();
    }
    return fd;
}

Client::Client(std::uint16_t port) : fd_(connect_loopback(port)) {
    if (!fd_) throw std::runtime_error("connect to 127.0.0.1:" + std::to_string(port) + " failed");
    timeval tv{};
    // With SO_RCVTIMEO a recv that waits 20 seconds fails with an error, which read_all treats
    // like the end of the stream.
    tv.tv_sec = 20;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void Client::send(std::string_view bytes) {
    // send rather than write: a peer that has gone must fail the call, not raise SIGPIPE.
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) throw std::runtime_error("send failed");
        // A partial send drops the bytes that went out and loops for the rest.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string Client::read_all() {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        // Zero means the server closed and a negative result means an error or the receive
        // timeout; either ends the read with what arrived so far.
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

void Client::reset() {
    // Lingering on with a zero timeout makes close discard unsent data and send a reset instead of
    // a FIN.
    linger option{1, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &option, sizeof option);
    close();
}

std::string round_trip(std::uint16_t port, std::string_view request) {
    Client client(port);
    client.send(request);
    return client.read_all();
}

Exchange http_exchange(std::uint16_t port, std::string_view request,
                       std::chrono::milliseconds timeout, bool half_close) {
    Exchange result;
    const UniqueFd fd = connect_loopback(port);
    if (!fd) return result;
    result.connected = true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string_view rest = request;
    bool readable_end = false;
    bool shut = false;
    while (!readable_end) {
        // The write side is shut only once, after the last request byte went out, so the server
        // reads end of input while the reply can still come back.
        if (half_close && rest.empty() && !shut) {
            ::shutdown(fd.get(), SHUT_WR);
            shut = true;
        }
        // POLLOUT is asked for only while bytes remain, since a writable socket would otherwise
        // wake poll at once on every pass.
        short events = POLLIN;
        if (!rest.empty()) events |= POLLOUT;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The wait is recomputed each pass: with a 20 s timeout and 19.5 s gone, poll waits at
        // most 500 ms.
        if (left.count() <= 0) break;
        pollfd p{fd.get(), events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // Zero from poll means the deadline passed; complete stays false and the partial reply is
        // kept.
        if (ready <= 0) break;
        if ((p.revents & POLLOUT) && !rest.empty()) {
            const ssize_t sent =
                ::send(fd.get(), rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                rest.remove_prefix(static_cast<std::size_t>(sent));
            } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                rest = {};  // the server stopped reading; its reply may still come
            }
        }
        // POLLHUP and POLLERR also go to recv, so a close reads as 0 and a reset as an error.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[8192];
            const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                result.reply.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                result.complete = true;
                readable_end = true;
            } else if (errno != EAGAIN && errno != EINTR) {
                readable_end = true;  // reset: whatever arrived before it is kept
            }
        }
    }
    // For "HTTP/1.1 404 Not Found" the characters at 9 to 11 give 404; the size check makes sure
    // those three exist.
    if (result.reply.rfind("HTTP/1.1 ", 0) == 0 && result.reply.size() >= 12) {
        result.status = std::atoi(result.reply.substr(9, 3).c_str());
    }
    // The body is everything after the first blank line, taken as it arrived without decoding.
    if (const auto split = result.reply.find("\r\n\r\n"); split != std::string::npos) {
        result.body = result.reply.substr(split + 4);
    }
    return result;
}

std::string request(std::string_view method, std::string_view target, std::uint16_t port) {
    std::string text;
    text.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1:");
    text.append(std::to_string(port)).append("\r\nConnection: close\r\n\r\n");
    return text;
}

}  // namespace corvane::test_support
