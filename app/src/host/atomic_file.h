// Replacing a small file atomically: readers see either the old content or the new, never a part.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "corvane/core/expected.h"

namespace corvane::app {

// Writes `content` to a temporary file beside `path` (mode 0644), syncs it, renames it over `path`
// and syncs the folder. The folder must exist. On failure the temporary file is removed and the
// error text names the path and the system's reason.
Expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view content);

}  // namespace corvane::app
