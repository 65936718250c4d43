#include "corvane/core/fs_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "corvane/core/posix.h"
#include "corvane/core/text.h"

namespace corvane::core::fs_util {
namespace {

using posix::last_error;
using posix::UniqueFd;

Unexpected<std::error_code> fail(int errnum) {
    return unexpected(std::error_code(errnum, std::system_category()));
}

bool is_existing_directory(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether the link at `link` (its lstat information in `info`) may be followed: this user made it,
// and its folder can be written by no other user (owned by this user or by root, without group or
// other write permission), so nobody else can have put it there or changed it since. This is the
// kernel's rule for links in shared folders, made stricter: a link in a folder that others can
// write to is never followed, whoever made it.
bool trusted_link(const std::filesystem::path& link, const struct stat& info) {
    const uid_t me = ::geteuid();
    if (info.st_uid != me) return false;
    std::filesystem::path dir = link.parent_path();
    if (dir.empty()) dir = ".";
    struct stat folder {};
    if (::stat(dir.c_str(), &folder) != 0) return false;
    if (folder.st_uid != me && folder.st_uid != 0) return false;
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Where `path` leads through the links that may be followed (trusted_link).
struct Resolved {
    std::filesystem::path path;  // the last name reached: not a link, or nothing yet
    bool through_link = false;   // `path` differs from the name asked for
    bool untrusted = false;      // a link on the way may not be followed; `path` is the name asked
    bool exists = false;         // `info` holds lstat's answer for `path`
    struct stat info {};
};

Expected<Resolved, std::error_code> resolve(const std::filesystem::path& path) {
    Resolved resolved;
    resolved.path = path;
    for (int hops = 0;; ++hops) {
        if (::lstat(resolved.path.c_str(), &resolved.info) != 0) {
            if (errno == ENOENT) return resolved;  // a missing file or a dangling link's target
            return unexpected(last_error());
        }
        resolved.exists = true;
        if (!S_ISLNK(resolved.info.st_mode)) return resolved;
        if (!trusted_link(resolved.path, resolved.info)) {
            Resolved refused;
            refused.path = path;
            refused.untrusted = true;
            refused.exists = true;
            return refused;
        }
        if (hops >= 40) return fail(ELOOP);  // the kernel's own limit for a path
        std::vector<char> buffer(PATH_MAX + 1);
        const ssize_t n = ::readlink(resolved.path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return unexpected(last_error());
        if (static_cast<std::size_t>(n) >= buffer.size()) return fail(ENAMETOOLONG);
        const std::filesystem::path target(std::string(buffer.data(), static_cast<std::size_t>(n)));
        resolved.path = target.is_absolute() ? target : resolved.path.parent_path() / target;
        resolved.through_link = true;
        resolved.exists = false;
    }
}

// The file that a replacement of `path` replaces, and the permission bits the new file may not
// exceed. Through links that may be followed (trusted_link) to a regular file or to nothing yet, it
// is the file the last link names, and a file that was there limits the new one's mode. Otherwise
// it is `path` itself: a link that may not be followed is replaced, never written through, and so
// is a link to anything but a regular file: renaming over /dev/zero would replace the device for
// everyone.
struct Replacement {
    std::filesystem::path path;
    mode_t limit = 07777;
};

Expected<Replacement, std::error_code> replacement_target(const std::filesystem::path& path) {
    auto resolved = resolve(path);
    if (!resolved) return unexpected(resolved.error());
    if (!resolved->through_link) return Replacement{path};
    if (!resolved->exists) return Replacement{resolved->path};
    if (!S_ISREG(resolved->info.st_mode)) return Replacement{path};
    return Replacement{resolved->path, static_cast<mode_t>(resolved->info.st_mode & 07777)};
}

std::string temporary_prefix(const std::filesystem::path& path) {
    return "." + path.filename().native() + ".tmp-";
}

// "{prefix}{digits}-{digits}": the names write_file_atomically gives its temporary files.
bool is_temporary_name(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) != prefix) return false;
    name.remove_prefix(prefix.size());
    int groups = 0;
    std::size_t digits = 0;
    for (char c : name) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '-' && groups == 0 && digits > 0) {
            ++groups;
            digits = 0;
        } else {
            return false;
        }
    }
    return groups == 1 && digits > 0;
}

}  // namespace

std::string path_display(const std::filesystem::path& path) {
    return core::text::to_valid_utf8_lossy(path.native());
}

Expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer. Only a regular file is read: a FIFO
    // or a device (a link to /dev/zero) could block forever or never end.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return unexpected(last_error());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return unexpected(last_error());
    if (S_ISDIR(info.st_mode)) return fail(EISDIR);
    if (!S_ISREG(info.st_mode)) return fail(EINVAL);
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > kReadLimit)
        return fail(EFBIG);
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(last_error());
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > kReadLimit) return fail(EFBIG);  // grew while being read
    }
    return bytes;
}

Expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path,
                                                      std::string_view bytes, mode_t mode,
                                                      ModeRule rule) {
    static std::atomic<unsigned long> counter{0};
    // Through a symbolic link that may be followed the link's target is replaced and the link
    // kept, as an in-place write would have done; a rename over the link itself would turn it into
    // a regular file.
    auto replacement = replacement_target(path);
    if (!replacement) return unexpected(replacement.error());
    const std::filesystem::path& target = replacement->path;
    mode &= replacement->limit;
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    const std::string base = temporary_prefix(target) + std::to_string(::getpid()) + "-";

    std::filesystem::path temp;
    UniqueFd fd;
    // O_EXCL: never write through a name another process (or a stale leftover) already holds.
    for (int attempt = 0; !fd; ++attempt) {
        temp = dir / (base + std::to_string(counter.fetch_add(1)));
        fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!fd && (errno != EEXIST || attempt >= 100)) return unexpected(last_error());
    }
    auto abandon = [&temp](std::error_code error) {
        ::unlink(temp.c_str());
        return unexpected(error);
    };

    if (rule == ModeRule::Exact && ::fchmod(fd.get(), mode) != 0) return abandon(last_error());
    if (auto written = posix::write_all(fd.get(), bytes); !written) return abandon(written.error());
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) return abandon(last_error());
    }
    if (auto closed = fd.close(); !closed) return abandon(closed.error());
    if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(last_error());

    // Make the rename itself durable. The new file is in place either way; a directory that cannot
    // be opened for reading (or a file system without directory sync) leaves nothing to do.
    UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd && ::fsync(dir_fd.get()) != 0 && errno != EINVAL && errno != EROFS &&
        errno != ENOTSUP) {
        return unexpected(last_error());
    }
    return {};
}

Expected<void, std::error_code> make_directories(const std::filesystem::path& path, mode_t mode) {
    if (path.empty()) return {};
    mode &= kPrivateFolderMode;
    if (::mkdir(path.c_str(), mode) == 0) return {};
    int errnum = errno;
    if (errnum == ENOENT) {
        const std::filesystem::path parent = path.parent_path();
        if (parent.empty() || parent == path) return fail(errnum);
        if (auto made = make_directories(parent, mode); !made) return made;
        if (::mkdir(path.c_str(), mode) == 0) return {};
        errnum = errno;
    }
    if (is_existing_directory(path))
        return {};  // exists already, or made by someone else meanwhile
    return fail(errnum);
}

Expected<void, std::error_code> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    // Some failures come before the name is looked up (EROFS on a read-only file system): a file
    // that is not there counts as removed whatever unlink says.
    const std::error_code error = last_error();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return {};
    return unexpected(error);
}

void remove_leftovers(const std::filesystem::path& path) {
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    const std::string prefix = temporary_prefix(path);
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return;
    const int dir_fd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_temporary_name(entry->d_name, prefix)) continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(listing);
}

Expected<void, std::error_code> append_file(const std::filesystem::path& path,
                                            std::string_view bytes, mode_t mode) {
    // O_NONBLOCK: a FIFO in the file's place must not hold the caller until a reader comes; it
    // has no effect on a regular file. O_NOFOLLOW: a link is looked at before anything is written
    // through it.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
    const auto open_file = [mode](const std::filesystem::path& name, int extra) {
        int fd = -1;
        do {
            fd = ::open(name.c_str(), kFlags | extra, mode);
        } while (fd < 0 && errno == EINTR);
        return UniqueFd(fd);
    };
    UniqueFd fd = open_file(path, 0);
    if (!fd && errno == ELOOP) {
        // A link: appended to through its target only when it may be followed (trusted_link);
        // otherwise the link is replaced by a new file.
        auto resolved = resolve(path);
        if (!resolved) return unexpected(resolved.error());
        if (!resolved->untrusted) {
            fd = open_file(resolved->path, 0);
        } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return unexpected(last_error());
        } else {
            fd = open_file(path, O_EXCL);
        }
    }
    if (!fd) return unexpected(last_error());
    const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    if (written < 0) return unexpected(last_error());
    if (static_cast<std::size_t>(written) != bytes.size()) return fail(EIO);
    return {};
}

}  // namespace corvane::core::fs_util
