// What the desktop program needs of the session before it loads Qt and the web engine: a display to
// show its window on that answers, a platform plugin for it, and a user and switches the engine's
// sandbox accepts. Each is told in the program's own words, with the way out, instead of the
// toolkit's or the engine's, and before the single-instance guard is taken: a launch that cannot
// run never holds it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "corvane/shell/env.h"

namespace corvane::app {

// How long a display has to accept the connection and send its first answer.
inline constexpr std::chrono::milliseconds kDisplayDeadline{5000};

struct PreflightOptions {
    // Whether the process runs as the superuser.
    bool root = false;
    // The folders where Qt looks for its platform plugins besides those the environment names
    // (QT_QPA_PLATFORM_PLUGIN_PATH, and "platforms" in each folder of QT_PLUGIN_PATH). Empty: the
    // plugins that are installed are not known, and every platform counts as available.
    std::vector<std::filesystem::path> platform_plugin_dirs;
    std::chrono::milliseconds deadline = kDisplayDeadline;
};

struct Preflight {
    // Why the desktop program cannot start in this session, as the cause after "error while
    // running Corvane: ", or nothing when it can.
    std::optional<std::string> refusal;
    // Qt would try Wayland first (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland") and fail
    // there, while DISPLAY names an X server that answers: Qt must be told to use X11
    // (QT_QPA_PLATFORM=xcb), or it prints its own lines about the failed attempt.
    bool use_x11 = false;
};

// Checks the session. The checks, in order:
//
// - As root the web engine refuses to start with its sandbox on; QTWEBENGINE_DISABLE_SANDBOX
//   (present, whatever its value, as the engine reads it) or a "--no-sandbox" in
//   QTWEBENGINE_CHROMIUM_FLAGS turns it off, and then root is let through. Root with the sandbox on
//   and no display is pointed at the headless mode.
// - "--no-zygote" in QTWEBENGINE_CHROMIUM_FLAGS with the sandbox on: the engine refuses it.
// - QT_QPA_PLATFORM set: Qt chooses the platform itself, and no display is probed.
// - Otherwise a display must answer within the deadline: the Wayland compositor that
//   WAYLAND_DISPLAY names (relative to XDG_RUNTIME_DIR unless absolute), when Qt has its Wayland
//   plugin, or the X server that DISPLAY names (":N" and "unix:N" over the local socket, abstract
//   first as the X library does; "host:N" over TCP). A display that accepts and sends nothing, or
//   does not accept at all, within the deadline, or answers with something that is not its
//   protocol, is refused, named with its variable.
//
// Blocks for at most the deadline per display probed.
Preflight check_desktop_session(const shell::Environment& env, const PreflightOptions& options);

}  // namespace corvane::app
