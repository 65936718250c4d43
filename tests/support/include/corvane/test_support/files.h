// File helpers of the test suites, fuzz targets and benchmarks: whole-file reading and writing, a
// file's permission bits, and a socket file that nobody accepts on.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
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

// Binds a Unix-domain socket at `path` and closes it at once: a socket file that nobody accepts on,
// as a process that ended leaves one behind. False when it cannot be made.
inline bool bind_socket_file(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof(address.sun_path)) return false;
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool bound =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

}  // namespace corvane::test_support
