// A temporary home directory for fuzz targets that need files: made once when the target starts,
// removed when the process exits. Aborts when it cannot be made (a fuzz run without it would test
// nothing).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace corvane::fuzz {

inline const std::filesystem::path& temp_home() {
    static const std::filesystem::path home = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvane-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(temp_home(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return home;
}

}  // namespace corvane::fuzz
