// The test suites' one client of the loopback HTTP API: plain blocking sockets on 127.0.0.1, so a
// test sees exactly the bytes a server sends.
//
// Thread: every function may run on any number of threads at once; a Client belongs to one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "corvane/core/posix.h"

namespace corvane::test_support {

using namespace std::chrono_literals;

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_port();

// Connects to 127.0.0.1:`port`; holds no descriptor when that fails.
core::posix::UniqueFd connect_loopback(std::uint16_t port);

// One blocking connection to 127.0.0.1:`port`. A reply that does not come within 20 seconds reads
// as the end of the stream, so a hung server fails the test instead of hanging it.
class Client {
  public:
    // Throws std::runtime_error when the connection cannot be made.
    explicit Client(std::uint16_t port);

    // Sends every byte; throws std::runtime_error when the connection refuses them.
    void send(std::string_view bytes);
    // Reads until the server closes the connection.
    std::string read_all();
    // Closes with a reset (RST) instead of an orderly shutdown.
    void reset();
    void close() { fd_.reset(); }

  private:
    core::posix::UniqueFd fd_;
};

// One whole exchange: connect, send `request`, read the reply until the server closes.
std::string round_trip(std::uint16_t port, std::string_view request);

// What one HTTP exchange gave.
struct Exchange {
    bool connected = false;
    bool complete = false;  // the whole reply arrived and the server closed the connection
    std::string reply;      // every byte received
    int status = 0;         // the status code of the reply's first line, 0 when there is none
    std::string body;       // what follows the empty line
};

// Connects to 127.0.0.1:`port`, sends `request` whole (then half-closes when `half_close`), and
// reads until the server closes the connection or `timeout` passes. Never throws: a server that
// stops reading or resets still leaves what arrived before in the result.
Exchange http_exchange(std::uint16_t port, std::string_view request,
                       std::chrono::milliseconds timeout = 20s, bool half_close = false);

// A request with a loopback Host header for `port` and no body.
std::string request(std::string_view method, std::string_view target, std::uint16_t port);

}  // namespace corvane::test_support
