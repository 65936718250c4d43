#include "corvane/core/fs_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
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

int open_at(int dir, const char* name, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// One name in an open folder: every check and use of the name goes through the folder's
// descriptor, so renaming a folder on the way after it was opened changes nothing.
struct Place {
    posix::UniqueFd owned;  // the folder, when this place opened it
    int dir = AT_FDCWD;
    std::string name;
};

// The folder of `path` opened once (the working folder for a bare name), and its last name.
Expected<Place, std::error_code> place_of(const std::filesystem::path& path) {
    Place place;
    place.name = path.filename().native();
    const std::filesystem::path parent = path.parent_path();
    if (parent.empty()) return place;
    place.owned.reset(open_at(AT_FDCWD, parent.c_str(), O_PATH | O_DIRECTORY));
    if (!place.owned) return unexpected(last_error());
    place.dir = place.owned.get();
    return place;
}

// Whether the link (its lstat information in `info`) in the open folder `dir` may be followed:
// this user made it, and its folder can be written by no other user (owned by this user or by
// root, without group or other write permission), so nobody else can have put it there or changed
// it since. This is the kernel's rule for links in shared folders, made stricter: a link in a
// folder that others can write to is never followed, whoever made it.
bool trusted_link(int dir, const struct stat& info) {
    const uid_t me = ::geteuid();
    if (info.st_uid != me) return false;
    struct stat folder {};
    if (::fstatat(dir, ".", &folder, 0) != 0) return false;
    if (folder.st_uid != me && folder.st_uid != 0) return false;
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

Expected<std::string, std::error_code> read_link(int dir, const std::string& name) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlinkat(dir, name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return unexpected(last_error());
    if (static_cast<std::size_t>(n) >= buffer.size()) return fail(ENAMETOOLONG);
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// Where a place leads through the links that may be followed (trusted_link).
struct Resolved {
    Place place;                // the last name reached: not a link, or nothing yet
    bool through_link = false;  // `place` differs from the one asked for
    bool untrusted = false;     // a link on the way may not be followed
    bool exists = false;        // `info` holds lstat's answer for `place`
    struct stat info {};
};

Expected<Resolved, std::error_code> resolve(const Place& start) {
    Resolved resolved;
    resolved.place.dir = start.dir;
    resolved.place.name = start.name;
    for (int hops = 0;; ++hops) {
        Place& at = resolved.place;
        if (::fstatat(at.dir, at.name.c_str(), &resolved.info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return resolved;  // a missing file or a dangling link's target
            return unexpected(last_error());
        }
        resolved.exists = true;
        if (!S_ISLNK(resolved.info.st_mode)) return resolved;
        if (!trusted_link(at.dir, resolved.info)) {
            Resolved refused;
            refused.untrusted = true;
            refused.exists = true;
            return refused;
        }
        if (hops >= 40) return fail(ELOOP);  // the kernel's own limit for a path
        auto text = read_link(at.dir, at.name);
        if (!text) return unexpected(text.error());
        const std::filesystem::path target(*text);
        std::filesystem::path folder = target.parent_path();
        std::string name = target.filename().native();
        if (name.empty() || name == "." || name == "..") {
            folder = target;  // a link to a folder: the folder itself, seen from inside
            name.assign(1, '.');
        }
        if (!folder.empty()) {
            posix::UniqueFd next(open_at(target.is_absolute() ? AT_FDCWD : at.dir, folder.c_str(),
                                         O_PATH | O_DIRECTORY));
            if (!next) return unexpected(last_error());
            at.dir = next.get();
            at.owned = std::move(next);
        }
        at.name = std::move(name);
        resolved.through_link = true;
        resolved.exists = false;
    }
}

// The file that a replacement of a place replaces, and the permission bits the new file may not
// exceed. Through links that may be followed (trusted_link) to a regular file or to nothing yet,
// it is the file the last link names, and a file that was there limits the new one's mode.
// Otherwise it is the place itself: a link that may not be followed is replaced, never written
// through, and so is a link to anything but a regular file: renaming over /dev/zero would replace
// the device for everyone.
struct Replacement {
    Place place;
    mode_t limit = 07777;
};

Expected<Replacement, std::error_code> replacement_target(const Place& start) {
    auto resolved = resolve(start);
    if (!resolved) return unexpected(resolved.error());
    const auto itself = [&start] {
        Replacement same;
        same.place.dir = start.dir;
        same.place.name = start.name;
        return same;
    };
    if (!resolved->through_link) return itself();
    if (!resolved->exists) return Replacement{std::move(resolved->place)};
    if (!S_ISREG(resolved->info.st_mode)) return itself();
    return Replacement{std::move(resolved->place),
                       static_cast<mode_t>(resolved->info.st_mode & 07777)};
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

Expected<std::string, std::error_code> read_open(posix::UniqueFd fd) {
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

// O_NONBLOCK: opening a FIFO must not wait for a writer. Only a regular file is read: a FIFO or a
// device (a link to /dev/zero) could block forever or never end.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK;

Expected<void, std::error_code> write_at(const Place& start, std::string_view bytes, mode_t mode,
                                         ModeRule rule) {
    static std::atomic<unsigned long> counter{0};
    // Through a symbolic link that may be followed the link's target is replaced and the link
    // kept, as an in-place write would have done; a rename over the link itself would turn it into
    // a regular file.
    auto replacement = replacement_target(start);
    if (!replacement) return unexpected(replacement.error());
    const Place& target = replacement->place;
    mode &= replacement->limit;
    const std::string base = temporary_prefix(target.name) + std::to_string(::getpid()) + "-";

    std::string temp;
    UniqueFd fd;
    // O_EXCL: never write through a name another process (or a stale leftover) already holds.
    for (int attempt = 0; !fd; ++attempt) {
        temp = base + std::to_string(counter.fetch_add(1));
        fd.reset(open_at(target.dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode));
        if (!fd && (errno != EEXIST || attempt >= 100)) return unexpected(last_error());
    }
    auto abandon = [&temp, &target](std::error_code error) {
        ::unlinkat(target.dir, temp.c_str(), 0);
        return unexpected(error);
    };

    if (rule == ModeRule::Exact && ::fchmod(fd.get(), mode) != 0) return abandon(last_error());
    if (auto written = posix::write_all(fd.get(), bytes); !written) return abandon(written.error());
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) return abandon(last_error());
    }
    if (auto closed = fd.close(); !closed) return abandon(closed.error());
    if (::renameat(target.dir, temp.c_str(), target.dir, target.name.c_str()) != 0)
        return abandon(last_error());

    // Make the rename itself durable. The new file is in place either way; a directory that cannot
    // be opened for reading (or a file system without directory sync) leaves nothing to do.
    UniqueFd dir_fd(open_at(target.dir, ".", O_RDONLY | O_DIRECTORY));
    if (dir_fd && ::fsync(dir_fd.get()) != 0 && errno != EINVAL && errno != EROFS &&
        errno != ENOTSUP) {
        return unexpected(last_error());
    }
    return {};
}

Expected<void, std::error_code> remove_at(const Place& place) {
    if (::unlinkat(place.dir, place.name.c_str(), 0) == 0 || errno == ENOENT) return {};
    // Some failures come before the name is looked up (EROFS on a read-only file system): a file
    // that is not there counts as removed whatever unlink says.
    const std::error_code error = last_error();
    struct stat info {};
    if (::fstatat(place.dir, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT) {
        return {};
    }
    return unexpected(error);
}

void remove_leftovers_at(const Place& place) {
    const std::string prefix = temporary_prefix(place.name);
    UniqueFd dir_fd(open_at(place.dir, ".", O_RDONLY | O_DIRECTORY));
    if (!dir_fd) return;
    DIR* listing = ::fdopendir(dir_fd.get());
    if (listing == nullptr) return;
    dir_fd.release();  // closed with the listing
    const int fd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_temporary_name(entry->d_name, prefix)) continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(listing);
}

Expected<void, std::error_code> append_at(const Place& place, std::string_view bytes, mode_t mode) {
    // O_NONBLOCK: a FIFO in the file's place must not hold the caller until a reader comes; it
    // has no effect on a regular file. O_NOFOLLOW: a link is looked at before anything is written
    // through it.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW;
    UniqueFd fd(open_at(place.dir, place.name.c_str(), kFlags, mode));
    if (!fd && errno == ELOOP) {
        // A link: appended to through its target only when it may be followed (trusted_link);
        // otherwise the link is replaced by a new file.
        auto resolved = resolve(place);
        if (!resolved) return unexpected(resolved.error());
        if (!resolved->untrusted) {
            const Place& target = resolved->place;
            fd.reset(open_at(target.dir, target.name.c_str(), kFlags, mode));
        } else if (::unlinkat(place.dir, place.name.c_str(), 0) != 0 && errno != ENOENT) {
            return unexpected(last_error());
        } else {
            fd.reset(open_at(place.dir, place.name.c_str(), kFlags | O_EXCL, mode));
        }
    }
    if (!fd) return unexpected(last_error());
    const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    if (written < 0) return unexpected(last_error());
    if (static_cast<std::size_t>(written) != bytes.size()) return fail(EIO);
    return {};
}

// Deletes the folder `name` of the open folder `dir` with everything in it, following no link.
bool remove_tree(int dir, const std::string& name, int depth = 0) {
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0) return true;
    if ((errno != ENOTEMPTY && errno != EEXIST) || depth > 32) return false;
    UniqueFd fd(open_at(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (!fd) return false;
    DIR* listing = ::fdopendir(fd.get());
    if (listing == nullptr) return false;
    const int inner = fd.release();
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entry_name = entry->d_name;
        if (entry_name == "." || entry_name == "..") continue;
        if (::unlinkat(inner, entry->d_name, 0) != 0 && errno == EISDIR)
            folders.emplace_back(entry_name);
    }
    for (const auto& folder : folders) remove_tree(inner, folder, depth + 1);
    ::closedir(listing);
    return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0;
}

// Enters the folder `name` of the open folder `dir`: a real folder of this user, or the folder a
// link that may be followed (trusted_link) leads to. Anything else fails with EPERM, or with
// `make` is replaced by a new folder (as is a missing one): a file or a link is deleted, a folder
// of another user removed with what it holds.
Expected<UniqueFd, std::error_code> enter_folder(int dir, const std::string& name, bool make,
                                                 mode_t mode) {
    if (name.empty() || name == "." || name == "..") return fail(EPERM);
    for (int attempt = 0; attempt < 8; ++attempt) {
        UniqueFd fd(open_at(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW));
        struct stat info {};
        if (fd) {
            if (::fstat(fd.get(), &info) != 0) return unexpected(last_error());
            if (info.st_uid == ::geteuid()) return fd;
            if (!make) return fail(EPERM);
            fd.reset();
            if (!remove_tree(dir, name)) return fail(EPERM);
            continue;
        }
        const int errnum = errno;
        if (errnum == ENOENT) {
            if (!make) return fail(ENOENT);
            if (::mkdirat(dir, name.c_str(), mode) != 0 && errno != EEXIST)
                return unexpected(last_error());
            continue;
        }
        if (errnum != ELOOP && errnum != ENOTDIR) return fail(errnum);
        if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return unexpected(last_error());
        if (S_ISLNK(info.st_mode) && trusted_link(dir, info)) {
            fd.reset(open_at(dir, name.c_str(), O_PATH | O_DIRECTORY));
            if (fd) return fd;
            if (errno != ENOTDIR) return unexpected(last_error());
        }
        if (!make) return fail(EPERM);
        if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT)
            return unexpected(last_error());
    }
    return fail(EAGAIN);  // replaced under us again and again
}

// The open folder `home`, then each folder of `folders` in turn, entered by enter_folder: the last
// one reached.
Expected<Place, std::error_code> enter_folders(int home, const std::filesystem::path& folders,
                                               bool make, mode_t mode) {
    Place place;
    place.dir = home;
    for (const auto& part : folders) {
        if (part.empty() || part == ".") continue;
        auto entered = enter_folder(place.dir, part.native(), make, mode);
        if (!entered) return unexpected(entered.error());
        place.owned = std::move(*entered);
        place.dir = place.owned.get();
    }
    return place;
}

// The place of `relative` inside the open folder `home`.
Expected<Place, std::error_code> place_in(int home, const std::filesystem::path& relative) {
    auto place = enter_folders(home, relative.parent_path(), false, 0);
    if (place) place->name = relative.filename().native();
    return place;
}

// --- The home rule ---

// Whether the group `gid` is this user's private group: their primary group, with no member but
// them and no other user's primary group.
bool private_group(gid_t gid) {
    const uid_t me = ::geteuid();
    const std::optional<posix::Account> account = posix::account_of(me);
    if (!account || account->group != gid) return false;
    const std::string& name = account->name;
    // One buffer for the group's entry, then for each entry of the walk below.
    std::vector<char> buffer(1 << 16);
    group group_entry{};
    group* group_found = nullptr;
    if (::getgrgid_r(gid, &group_entry, buffer.data(), buffer.size(), &group_found) != 0 ||
        group_found == nullptr) {
        return false;
    }
    for (char** member = group_found->gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (name != *member) return false;
    }
    // The user database is walked with one shared cursor.
    static std::mutex walking;
    const std::lock_guard<std::mutex> lock(walking);
    bool alone = true;
    ::setpwent();
    passwd other{};
    passwd* next = nullptr;
    while (::getpwent_r(&other, buffer.data(), buffer.size(), &next) == 0 && next != nullptr) {
        if (next->pw_gid == gid && next->pw_uid != me) {
            alone = false;
            break;
        }
    }
    ::endpwent();
    return alone;
}

bool writable_by_others(const struct stat& info) {
    if ((info.st_mode & S_IWOTH) != 0) return true;
    return (info.st_mode & S_IWGRP) != 0 && !private_group(info.st_gid);
}

std::string mode_text(const struct stat& info) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return text;
}

Unexpected<HomeProblem> unsafe(std::string text) {
    return unexpected(
        HomeProblem{true, std::move(text), std::error_code(EPERM, std::system_category())});
}

Unexpected<HomeProblem> unavailable(std::string_view text, std::error_code error) {
    return unexpected(HomeProblem{false, posix::os_error_message(text, error), error});
}

std::string quoted(const std::filesystem::path& path) {
    std::string out(1, '"');
    out += path_display(path);
    out += '"';
    return out;
}

}  // namespace

std::string path_display(const std::filesystem::path& path) {
    return core::text::to_valid_utf8_lossy(path.native());
}

Expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
    return read_open(UniqueFd(open_at(AT_FDCWD, path.c_str(), kReadFlags)));
}

Expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path,
                                                      std::string_view bytes, mode_t mode,
                                                      ModeRule rule) {
    auto place = place_of(path);
    if (!place) return unexpected(place.error());
    return write_at(*place, bytes, mode, rule);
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
    Place place;
    place.name = path.native();
    return remove_at(place);
}

void remove_leftovers(const std::filesystem::path& path) {
    if (auto place = place_of(path)) remove_leftovers_at(*place);
}

Expected<void, std::error_code> append_file(const std::filesystem::path& path,
                                            std::string_view bytes, mode_t mode) {
    auto place = place_of(path);
    if (!place) return unexpected(place.error());
    return append_at(*place, bytes, mode);
}

Expected<UniqueFd, HomeProblem> open_home(const std::filesystem::path& home) {
    const uid_t me = ::geteuid();
    std::filesystem::path full = home;
    if (!home.is_absolute()) {
        std::vector<char> buffer(PATH_MAX + 1);
        if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
            return unavailable("cannot find the working folder of the home " + quoted(home),
                               last_error());
        }
        full = std::filesystem::path(buffer.data()) / home;
    }
    std::vector<std::string> pending;  // the names still to walk, the next one last
    const auto push_names = [&pending](const std::filesystem::path& path) {
        std::vector<std::string> names;
        for (const auto& part : path.relative_path()) {
            if (!part.empty() && part != ".") names.push_back(part.native());
        }
        pending.insert(pending.end(), names.rbegin(), names.rend());
    };
    push_names(full);

    UniqueFd folder;
    std::filesystem::path shown;  // the folder as the walk reached it, for the messages
    bool next_must_be_mine = false;
    // Checks the folder just entered; the home is the one with nothing left to walk.
    const auto check = [&](const struct stat& info) -> Expected<void, HomeProblem> {
        const bool is_home = pending.empty();
        const std::string what =
            is_home ? "the home folder " + quoted(shown)
                    : "the folder " + quoted(shown) + " on the way to the home " + quoted(home);
        if (info.st_uid != me && info.st_uid != 0) {
            return unsafe(what + " belongs to another user (uid " + std::to_string(info.st_uid) +
                          ")");
        }
        next_must_be_mine = false;
        if (!writable_by_others(info)) return {};
        if (is_home || (info.st_mode & S_ISVTX) == 0) {
            return unsafe(what + " can be written by other users (mode " + mode_text(info) + ")");
        }
        next_must_be_mine = true;  // a shared sticky folder such as /tmp
        return {};
    };
    const auto enter_root = [&]() -> Expected<void, HomeProblem> {
        folder.reset(open_at(AT_FDCWD, "/", O_PATH | O_DIRECTORY));
        next_must_be_mine = false;
        shown = "/";
        struct stat info {};
        if (!folder || ::fstat(folder.get(), &info) != 0)
            return unavailable("cannot open the root folder", last_error());
        return check(info);
    };
    if (auto entered = enter_root(); !entered) return unexpected(entered.error());

    int hops = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        const std::filesystem::path next = name == ".." ? shown.parent_path() : shown / name;
        struct stat info {};
        if (name != ".." &&
            ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                return unavailable("cannot look at " + quoted(next), last_error());
            }
            if (::mkdirat(folder.get(), name.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
                return unavailable("cannot make the folder " + quoted(next), last_error());
            pending.push_back(name);  // look again at what is there now
            continue;
        }
        if (name != ".." && S_ISLNK(info.st_mode)) {
            const std::string what =
                "the link " + quoted(next) + " on the way to the home " + quoted(home);
            if (info.st_uid != me && info.st_uid != 0) {
                return unsafe(what + " belongs to another user (uid " +
                              std::to_string(info.st_uid) + ")");
            }
            if (++hops > 40) {
                return unavailable("cannot reach the home " + quoted(home),
                                   std::error_code(ELOOP, std::system_category()));
            }
            auto target = read_link(folder.get(), name);
            if (!target) return unavailable("cannot read the link " + quoted(next), target.error());
            const std::filesystem::path target_path(*target);
            push_names(target_path);
            if (target_path.is_absolute()) {
                if (auto entered = enter_root(); !entered) return unexpected(entered.error());
            }
            continue;
        }
        UniqueFd entered(open_at(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW));
        if (!entered || ::fstat(entered.get(), &info) != 0) {
            return unavailable("cannot open the folder " + quoted(next), last_error());
        }
        // In a sticky folder only the owner of an entry (and root) may rename or delete it.
        if (next_must_be_mine && name != ".." && info.st_uid != me && info.st_uid != 0) {
            return unsafe("the folder " + quoted(next) + " belongs to another user (uid " +
                          std::to_string(info.st_uid) + ") and lies in " + quoted(shown) +
                          ", which other users can write");
        }
        folder = std::move(entered);
        shown = next;
        if (auto checked = check(info); !checked) return unexpected(checked.error());
    }
    return folder;
}

Expected<std::string, std::error_code> read_file_in(int home,
                                                    const std::filesystem::path& relative) {
    auto place = place_in(home, relative);
    if (!place) return unexpected(place.error());
    return read_open(UniqueFd(open_at(place->dir, place->name.c_str(), kReadFlags)));
}

Expected<void, std::error_code> write_file_atomically_in(int home,
                                                         const std::filesystem::path& relative,
                                                         std::string_view bytes, mode_t mode,
                                                         ModeRule rule) {
    auto place = place_in(home, relative);
    if (!place) return unexpected(place.error());
    return write_at(*place, bytes, mode, rule);
}

Expected<void, std::error_code> make_directories_in(int home, const std::filesystem::path& relative,
                                                    mode_t mode) {
    return enter_folders(home, relative, true, mode & kPrivateFolderMode).transform([](Place) {});
}

Expected<void, std::error_code> remove_file_in(int home, const std::filesystem::path& relative) {
    auto place = place_in(home, relative);
    if (!place) {
        if (place.error() == std::errc::no_such_file_or_directory) return {};
        return unexpected(place.error());
    }
    return remove_at(*place);
}

void remove_leftovers_in(int home, const std::filesystem::path& relative) {
    if (auto place = place_in(home, relative)) remove_leftovers_at(*place);
}

Expected<void, std::error_code> append_file_in(int home, const std::filesystem::path& relative,
                                               std::string_view bytes, mode_t mode) {
    auto place = place_in(home, relative);
    if (!place) return unexpected(place.error());
    return append_at(*place, bytes, mode);
}

}  // namespace corvane::core::fs_util
