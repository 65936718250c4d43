// File helpers of the test suites, fuzz targets and benchmarks: whole-file reading and writing, and
// a file's permission bits.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace corvane::test_support {

// The whole content of the file; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces the file's content with `bytes`, creating its parent directories. Throws
// std::runtime_error when the file cannot be written, which fails the test that asked.
inline void write_text(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ignored;  // a failure shows as the write's own failure below
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Permission bits of the file (lstat, no symlink following); all bits set when it does not exist.
inline mode_t file_mode(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
    return st.st_mode & 07777;
}

}  // namespace corvane::test_support
