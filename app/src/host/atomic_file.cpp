/*
 * Replaces a file in one step. The content goes to a mkstemp file beside the target, which is set
 * to 0644, written, synced and closed, then renamed over the target; the folder is synced
 * afterwards.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::app {
namespace {

std::string failure(std::string_view what, const std::filesystem::path& path, int err) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(err);
}

// Loops over short writes and retries after EINTR; any other error leaves errno set for the
// caller.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Expected<void, std::string> replace_file(const std::filesystem::path& path,
                                         std::string_view content) {
    // The temporary file sits in the same folder, so the rename stays on one file system; mkstemp
    // replaces the six X's.
    std::string temp = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return unexpected(failure("cannot create a temporary file for", path, errno));

    int err = 0;
    // `err` keeps the first errno, the descriptor is closed even after a failure, and the rename
    // runs only when every earlier step succeeded.
    if (::fchmod(fd, 0644) != 0 || !write_all(fd, content) || ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return unexpected(failure("cannot write", path, err));
    }

    // The rename is durable only once the folder's entry is on disk; a failure here loses nothing
    // the caller could act on, so it is not reported.
    const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace corvane::app
