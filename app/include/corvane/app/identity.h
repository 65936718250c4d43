// The program's identity, defined once: the product name (tray tooltip, window title, start-at-login
// entry names), the running version and the reverse-DNS application identifier that names the
// single-instance socket.
#pragma once

#include <string_view>

namespace corvane::app {

inline constexpr std::string_view kProductName = "Corvane";
inline constexpr std::string_view kVersion = "0.2.0";
inline constexpr std::string_view kIdentifier = "app.corvane.desktop";

}  // namespace corvane::app
