// What the desktop program needs of the session before it loads Qt and the web engine: a display to
// show its window on, and a user the engine's sandbox accepts. Both are told in the program's own
// words, with the way out, instead of the toolkit's or the engine's.
#pragma once

#include <optional>
#include <string>

#include "corvane/shell/env.h"

namespace corvane::app {

// Why the desktop program cannot start in this session, as the cause after "error while running
// Corvane: ", or nothing when it can. `root` says whether the process runs as the superuser.
//
// As root the web engine refuses to start with its sandbox on; QTWEBENGINE_DISABLE_SANDBOX
// (present, whatever its value, as the engine reads it) or a "--no-sandbox" in
// QTWEBENGINE_CHROMIUM_FLAGS turns it off, and then root is let through. A display is usable when
// QT_QPA_PLATFORM chooses a platform itself, when WAYLAND_DISPLAY names a socket that accepts a
// connection (relative to XDG_RUNTIME_DIR unless absolute), or when DISPLAY names an X server: a
// local one (":N", "unix:N") only when its socket accepts a connection, a remote one as given.
std::optional<std::string> desktop_start_refusal(const shell::Environment& env, bool root);

}  // namespace corvane::app
