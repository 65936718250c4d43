#include "desktop_preflight.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string_view>
#include <system_error>

#include "corvane/core/posix.h"

namespace corvane::app {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using core::posix::UniqueFd;

// What probing a display came to.
enum class Probe {
    Answered,  // it accepted and its first answer is its protocol's
    Absent,    // nothing listens there (or the variable names nothing)
    Silent,    // it did not accept, or sent nothing, before the deadline
    Garbled,   // it closed the connection or answered with something else
};

// Waits for `events` on `fd` until the deadline; false when the deadline passed first.
bool wait_until(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// Connects the non-blocking socket `fd` by the deadline.
Probe connect_by(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline) {
    for (;;) {
        if (::connect(fd, address, length) == 0) return Probe::Answered;
        const int err = errno;
        if (err == EINTR) continue;
        if (err == EAGAIN) {
            // A Unix-domain socket whose listen backlog is full: a blocking connect would wait
            // for room, for ever if its server never accepts. Try again shortly.
            if (Clock::now() >= deadline) return Probe::Silent;
            ::poll(nullptr, 0, 20);
            continue;
        }
        if (err != EINPROGRESS) return Probe::Absent;
        if (!wait_until(fd, POLLOUT, deadline)) return Probe::Silent;
        int result = 0;
        socklen_t size = sizeof(result);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0) return Probe::Absent;
        return result == 0 ? Probe::Answered : Probe::Absent;
    }
}

// Sends `request` on the connected `fd` and reads the first bytes of the answer into `answer`
// (its size says how many) by the deadline.
template <std::size_t N>
Probe exchange(int fd, std::string_view request, std::array<unsigned char, N>& answer,
               Clock::time_point deadline) {
    while (!request.empty()) {
        const ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        if (n > 0) {
            request.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!wait_until(fd, POLLOUT, deadline)) return Probe::Silent;
        } else {
            return Probe::Garbled;
        }
    }
    std::size_t got = 0;
    while (got < N) {
        const ssize_t n = ::recv(fd, answer.data() + got, N - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!wait_until(fd, POLLIN, deadline)) return Probe::Silent;
        } else {
            return Probe::Garbled;  // closed before a whole answer, or failed
        }
    }
    return Probe::Answered;
}

UniqueFd stream_socket(int family) {
    return UniqueFd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

// Connects to the Unix-domain stream socket at `path` (a leading zero byte names one in the
// abstract namespace) by the deadline; `fd` holds the connection when Answered.
Probe connect_unix(std::string_view path, UniqueFd& fd, Clock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return Probe::Absent;
    std::memcpy(address.sun_path, path.data(), path.size());
    fd = stream_socket(AF_UNIX);
    if (!fd) return Probe::Absent;
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    return connect_by(fd.get(), reinterpret_cast<const sockaddr*>(&address), length, deadline);
}

// An X server's first answer to a connection setup: "Failed" (0) or "Success" (1), then the
// protocol's major version, 11, in the byte order asked for. A server that wants authentication
// first still answers: Qt then brings the credentials. ("Authenticate" (2) is not used by the X
// servers people run, and counting it would let one random byte in 256 through.)
Probe x_handshake(int fd, Clock::time_point deadline) {
    // Byte order 'l' (least significant first), protocol 11.0, no authorization.
    static constexpr std::array<char, 12> kSetup = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::array<unsigned char, 8> answer{};
    const Probe probe =
        exchange(fd, std::string_view(kSetup.data(), kSetup.size()), answer, deadline);
    if (probe != Probe::Answered) return probe;
    const bool known = (answer[0] == 0 || answer[0] == 1) && answer[2] == 11 && answer[3] == 0;
    return known ? Probe::Answered : Probe::Garbled;
}

// A Wayland compositor's first answer: the client speaks first (get_registry, then sync, on the
// display object 1, in the machine's byte order), and the compositor's first message is an event
// on one of those three objects, of a plausible size.
Probe wayland_handshake(int fd, Clock::time_point deadline) {
    auto word = [](std::uint32_t value) {
        std::string bytes(sizeof(value), '\0');
        std::memcpy(bytes.data(), &value, sizeof(value));
        return bytes;
    };
    constexpr std::uint32_t kDisplay = 1;
    constexpr std::uint32_t kRequestSize = 12;
    const std::string request = word(kDisplay) + word(kRequestSize << 16 | 1) + word(2) +
                                word(kDisplay) + word(kRequestSize << 16 | 0) + word(3);
    std::array<unsigned char, 8> answer{};
    const Probe probe = exchange(fd, request, answer, deadline);
    if (probe != Probe::Answered) return probe;
    std::uint32_t object = 0;
    std::uint32_t size_and_opcode = 0;
    std::memcpy(&object, answer.data(), sizeof(object));
    std::memcpy(&size_and_opcode, answer.data() + 4, sizeof(size_and_opcode));
    const std::uint32_t size = size_and_opcode >> 16;
    const bool known = object >= 1 && object <= 3 && size >= 8 && size <= 4096 && size % 4 == 0;
    return known ? Probe::Answered : Probe::Garbled;
}

std::string value_of(const shell::Environment& env, std::string_view name) {
    return env(name).value_or(std::string());
}

Probe probe_x_over_tcp(const std::string& host, int display, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + display);
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return Probe::Absent;
    Probe probe = Probe::Absent;
    for (const addrinfo* a = found; a != nullptr && probe == Probe::Absent; a = a->ai_next) {
        const UniqueFd fd = stream_socket(a->ai_family);
        if (!fd) continue;
        probe = connect_by(fd.get(), a->ai_addr, a->ai_addrlen, deadline);
        if (probe == Probe::Answered) probe = x_handshake(fd.get(), deadline);
    }
    ::freeaddrinfo(found);
    return probe;
}

Probe probe_x(const std::string& display, Clock::time_point deadline) {
    const std::size_t colon = display.rfind(':');
    if (display.empty() || colon == std::string::npos) return Probe::Absent;
    std::string host = display.substr(0, colon);
    std::string_view number = std::string_view(display).substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.size() > 5 ||
        number.find_first_not_of("0123456789") != std::string_view::npos) {
        return Probe::Absent;
    }
    // DECnet ("host::N"), a protocol ("tcp/host:N") or a socket path: taken as given.
    if (!host.empty() && (host.back() == ':' || host.find('/') != std::string::npos))
        return Probe::Answered;
    if (!host.empty() && host != "unix") {
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        return probe_x_over_tcp(host, std::stoi(std::string(number)), deadline);
    }
    const std::string path = "/tmp/.X11-unix/X" + std::string(number);
    // As the X library does: the abstract namespace first (which a private /tmp does not hide),
    // then the socket file.
    for (const std::string& name : {std::string(1, '\0') + path, path}) {
        UniqueFd fd;
        const Probe probe = connect_unix(name, fd, deadline);
        if (probe == Probe::Absent) continue;
        return probe == Probe::Answered ? x_handshake(fd.get(), deadline) : probe;
    }
    return Probe::Absent;
}

Probe probe_wayland(const shell::Environment& env, Clock::time_point deadline) {
    const std::string name = value_of(env, "WAYLAND_DISPLAY");
    if (name.empty()) return Probe::Absent;
    std::string path = name;
    if (name.front() != '/') {
        const std::string runtime_dir = value_of(env, "XDG_RUNTIME_DIR");
        if (runtime_dir.empty()) return Probe::Absent;
        path = runtime_dir + "/" + name;
    }
    UniqueFd fd;
    const Probe probe = connect_unix(path, fd, deadline);
    return probe == Probe::Answered ? wayland_handshake(fd.get(), deadline) : probe;
}

// Whether Qt's Wayland platform plugin (a libqwayland-*.so in a folder of platform plugins) is
// installed where Qt looks for it.
bool wayland_plugin_installed(const shell::Environment& env, const std::vector<fs::path>& dirs) {
    if (dirs.empty()) return true;
    std::vector<fs::path> all;
    if (const std::string given = value_of(env, "QT_QPA_PLATFORM_PLUGIN_PATH"); !given.empty())
        all.emplace_back(given);
    std::istringstream plugin_path(value_of(env, "QT_PLUGIN_PATH"));
    for (std::string dir; std::getline(plugin_path, dir, ':');) {
        if (!dir.empty()) all.push_back(fs::path(dir) / "platforms");
    }
    all.insert(all.end(), dirs.begin(), dirs.end());
    for (const fs::path& dir : all) {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string file = it->path().filename().string();
            if (file.starts_with("libqwayland") && file.find(".so") != std::string::npos)
                return true;
        }
    }
    return false;
}

// Whether QTWEBENGINE_CHROMIUM_FLAGS gives one of `switches`.
bool engine_switch_given(const shell::Environment& env,
                         std::initializer_list<std::string_view> switches) {
    std::istringstream flags(value_of(env, "QTWEBENGINE_CHROMIUM_FLAGS"));
    for (std::string flag; flags >> flag;) {
        if (std::find(switches.begin(), switches.end(), flag) != switches.end()) return true;
    }
    return false;
}

bool sandbox_disabled(const shell::Environment& env) {
    return env("QTWEBENGINE_DISABLE_SANDBOX") || engine_switch_given(env, {"--no-sandbox"});
}

constexpr const char* kHeadlessWayOut = "run the local HTTP API alone with CORVANE_HEADLESS=1";

std::string named(std::string_view kind, const std::string& value, std::string_view variable) {
    return "the " + std::string(kind) + " display \"" + value + "\" that " + std::string(variable) +
           " names";
}

std::string silent_text(const std::string& display, std::chrono::milliseconds deadline) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
    return display + " did not answer within " + std::to_string(seconds) +
           (seconds == 1 ? " second" : " seconds") +
           " (it does not accept the connection, or accepts it and sends nothing); check that its "
           "server, or the remote session it belongs to, still runs, or " +
           kHeadlessWayOut;
}

std::string garbled_text(const std::string& display, std::string_view variable) {
    return display + " did not answer as a display server does; check that " +
           std::string(variable) + " names your desktop session's display, or " + kHeadlessWayOut;
}

// The display Qt will find: nothing to say when there is one, else why not.
struct DisplayCheck {
    std::optional<std::string> problem;
    bool use_x11 = false;
};

DisplayCheck check_display(const shell::Environment& env, const PreflightOptions& options) {
    if (!value_of(env, "QT_QPA_PLATFORM").empty()) return {};
    // Qt tries Wayland first when the session names one, and falls back to X11.
    const bool wayland_first =
        !value_of(env, "WAYLAND_DISPLAY").empty() || value_of(env, "XDG_SESSION_TYPE") == "wayland";
    Probe wayland = Probe::Absent;
    if (wayland_first) {
        wayland = probe_wayland(env, Clock::now() + options.deadline);
        if (wayland == Probe::Answered &&
            wayland_plugin_installed(env, options.platform_plugin_dirs)) {
            return {};
        }
    }
    const std::string display = value_of(env, "DISPLAY");
    const Probe x = probe_x(display, Clock::now() + options.deadline);
    if (x == Probe::Answered) return {std::nullopt, wayland_first};

    const std::string wayland_name =
        named("Wayland", value_of(env, "WAYLAND_DISPLAY"), "WAYLAND_DISPLAY");
    const std::string x_name = named("X", display, "DISPLAY");
    if (x == Probe::Silent) return {silent_text(x_name, options.deadline)};
    if (x == Probe::Garbled) return {garbled_text(x_name, "DISPLAY")};
    if (wayland == Probe::Answered) {
        return {wayland_name +
                " cannot be used: Qt's Wayland platform plugin is not installed (the package "
                "qt6-wayland on Debian and Ubuntu), and DISPLAY names no X server to use instead; "
                "install the plugin, or " +
                kHeadlessWayOut};
    }
    if (wayland == Probe::Silent) return {silent_text(wayland_name, options.deadline)};
    if (wayland == Probe::Garbled) return {garbled_text(wayland_name, "WAYLAND_DISPLAY")};
    return {std::string("there is no display to show the window on (neither DISPLAY nor "
                        "WAYLAND_DISPLAY names one that can be reached); set DISPLAY or "
                        "WAYLAND_DISPLAY to your desktop session's display, or ") +
            kHeadlessWayOut};
}

}  // namespace

Preflight check_desktop_session(const shell::Environment& env, const PreflightOptions& options) {
    const bool sandbox_on = !sandbox_disabled(env);
    if (options.root && sandbox_on) {
        if (check_display(env, options).problem) {
            return {std::string("the desktop program does not run as root, and there is no display "
                                "to show its window on; ") +
                    kHeadlessWayOut + " (or run Corvane as your own user in your desktop session)"};
        }
        return {
            "the desktop program does not run as root, because its web engine refuses to start "
            "its sandbox for the superuser; run Corvane as your own user (or, knowing the risk, "
            "set QTWEBENGINE_DISABLE_SANDBOX=1 to run it as root without the sandbox)"};
    }
    if (sandbox_on && engine_switch_given(env, {"--no-zygote", "-no-zygote"})) {
        // The zygote is what starts the engine's processes inside the sandbox: without it the
        // engine ends the program at once, in words the quiet engine log never shows.
        return {
            "the web engine does not start with --no-zygote (from QTWEBENGINE_CHROMIUM_FLAGS) "
            "while its sandbox is on; remove the switch from QTWEBENGINE_CHROMIUM_FLAGS (or, "
            "knowing the risk, turn the sandbox off with QTWEBENGINE_DISABLE_SANDBOX=1)"};
    }
    const DisplayCheck display = check_display(env, options);
    return {display.problem, display.use_x11};
}

}  // namespace corvane::app
