// The loopback TCP listener of the local HTTP API, bound by the headless mode and by the desktop
// host's web thread and handed to `web::serve`.
#pragma once

#include <cstdint>
#include <string>

#include "corvane/core/expected.h"
#include "corvane/core/posix.h"

namespace corvane::shell::web {

// Owns one listening socket descriptor; closes it on destruction. Move-only.
class Listener {
  public:
    Listener() = default;
    explicit Listener(int fd) : fd_(fd) {}

    int fd() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }

    // The port the socket is actually bound to (the system's choice when 0 was asked for); 0 when
    // it cannot be read.
    std::uint16_t local_port() const;

  private:
    core::posix::UniqueFd fd_;
};

// Binds a TCP listener on 127.0.0.1 at `port` (0: the system picks a free port), with address
// reuse on, close-on-exec and a listen backlog of 128. On failure returns the system's error text
// ("Address already in use (os error 98)"). Callable from any thread.
corvane::Expected<Listener, std::string> bind_loopback(std::uint16_t port);

}  // namespace corvane::shell::web
