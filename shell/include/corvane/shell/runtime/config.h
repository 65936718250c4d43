// The runtime's configuration, read from its variables: the home directory, the port and the device
// name; and the update manifest on disk under that home.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "corvane/core/expected.h"
#include "corvane/core/file_system.h"
#include "corvane/core/update.h"
#include "corvane/shell/env.h"

namespace corvane::shell::runtime {

inline constexpr std::uint16_t kDefaultPort = 17654;

// CORVANE_HOME unchanged when set (empty gives the empty path); otherwise LOCALAPPDATA, else HOME,
// else "." joined with "corvane" (one separator unless the base ends with one; an empty base gives
// "corvane").
std::filesystem::path home_dir(const Environment& env);

// CORVANE_PORT when its whole value is an optional single "+" and one or more ASCII digits with a
// value of at most 65535 (leading zeros allowed, 0 accepted); 17654 otherwise.
std::uint16_t configured_port(const Environment& env);

// COMPUTERNAME when set, else HOSTNAME when set, else "unknown-device"; an empty value is used.
std::string device_name(const Environment& env);

// <home>/release/latest.json read whole through `fs` as UTF-8 and parsed; nothing for every
// failure.
std::optional<core::update::Manifest> read_manifest(const std::filesystem::path& home,
                                                    core::files::FileSystem& fs);

// The manifest in the bytes of a read of latest.json: nothing for a failed read, text that is not
// UTF-8 or a manifest that does not parse.
std::optional<core::update::Manifest> manifest_from_file(
    const Expected<std::string, std::error_code>& bytes);

}  // namespace corvane::shell::runtime
