#include "desktop_preflight.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>
#include <sstream>
#include <string_view>

#include "corvane/core/posix.h"

namespace corvane::app {

namespace {

// Whether a Unix-domain stream socket at `path` accepts a connection. A leading zero byte names a
// socket in the abstract namespace.
bool accepts(std::string_view path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    const core::posix::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

std::string value_of(const shell::Environment& env, std::string_view name) {
    return env(name).value_or(std::string());
}

bool x_display_usable(const std::string& display) {
    if (display.empty()) return false;
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string_view host = std::string_view(display).substr(0, colon);
    // Another host (or a forwarded display such as "localhost:10.0"): not ours to probe.
    if (!host.empty() && host != "unix") return true;
    std::string_view number = std::string_view(display).substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const std::string path = "/tmp/.X11-unix/X" + std::string(number);
    // X servers on Linux listen in the abstract namespace too, which a private /tmp does not hide.
    return accepts(std::string(1, '\0') + path) || accepts(path);
}

bool wayland_display_usable(const shell::Environment& env) {
    const std::string name = value_of(env, "WAYLAND_DISPLAY");
    if (name.empty()) return false;
    if (name.front() == '/') return accepts(name);
    const std::string runtime_dir = value_of(env, "XDG_RUNTIME_DIR");
    return !runtime_dir.empty() && accepts(runtime_dir + "/" + name);
}

bool sandbox_disabled(const shell::Environment& env) {
    if (env("QTWEBENGINE_DISABLE_SANDBOX")) return true;
    std::istringstream flags(value_of(env, "QTWEBENGINE_CHROMIUM_FLAGS"));
    for (std::string flag; flags >> flag;) {
        if (flag == "--no-sandbox") return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> desktop_start_refusal(const shell::Environment& env, bool root) {
    if (root && !sandbox_disabled(env)) {
        return "the desktop program does not run as root, because its web engine refuses to start "
               "its sandbox for the superuser; run Corvane as your own user (or, knowing the risk, "
               "set QTWEBENGINE_DISABLE_SANDBOX=1 to run it as root without the sandbox)";
    }
    if (!value_of(env, "QT_QPA_PLATFORM").empty()) return std::nullopt;
    if (wayland_display_usable(env) || x_display_usable(value_of(env, "DISPLAY")))
        return std::nullopt;
    return "there is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY names "
           "one that can be reached); set DISPLAY or WAYLAND_DISPLAY to your desktop session's "
           "display, or run the local HTTP API alone with CORVANE_HEADLESS=1";
}

}  // namespace corvane::app
