// The program's identity, defined once: the product name (tray tooltip, window title,
// start-at-login entry names) and the running version come from the generated package information
// (the project's version in CMake); the reverse-DNS application identifier names the
// single-instance socket.
#pragma once

#include <string_view>

#include "corvane/app/package_info.h"

namespace corvane::app {

inline constexpr std::string_view kIdentifier = "app.corvane.desktop";

}  // namespace corvane::app
