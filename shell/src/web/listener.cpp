#include "corvane/shell/web/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::shell::web {

// Reads back the port actually bound, which matters when port 0 let the kernel choose one. Returns
// 0 if the query fails or the socket is not IPv4.
std::uint16_t Listener::local_port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET) {
        return 0;
    }
    return ntohs(address.sin_port);
}

corvane::Expected<Listener, std::string> bind_loopback(std::uint16_t port) {
    Listener listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid()) {
        return corvane::unexpected(core::posix::os_error_text(errno));
    }
    const int on = 1;
    // SO_REUSEADDR lets a restart bind the same port while connections from the previous run are
    // still in TIME_WAIT.
    if (::setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        return corvane::unexpected(core::posix::os_error_text(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return corvane::unexpected(core::posix::os_error_text(errno));
    }
    // Up to 128 completed connections may wait for accept.
    if (::listen(listener.fd(), 128) != 0) {
        return corvane::unexpected(core::posix::os_error_text(errno));
    }
    return listener;
}

}  // namespace corvane::shell::web
