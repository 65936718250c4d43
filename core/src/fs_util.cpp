#include "corvane/core/fs_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "corvane/core/text.h"

namespace corvane::core::fs_util {
namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}
Unexpected<std::error_code> fail(int errnum) {
    return unexpected(std::error_code(errnum, std::system_category()));
}

// strerror_r comes in a GNU (returns the text) and an XSI (fills the buffer) variant.
[[maybe_unused]] const char* strerror_result(const char* text, const char*) {
    return text;
}
[[maybe_unused]] const char* strerror_result(int, const char* buffer) {
    return buffer;
}

// Closes on scope exit unless released.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports close's own failure.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool is_existing_directory(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string os_error_text(int errnum) {
    char buffer[256] = {};
    const char* description = strerror_result(::strerror_r(errnum, buffer, sizeof buffer), buffer);
    std::string text = description != nullptr ? description : "Unknown error";
    text += " (os error ";
    text += std::to_string(errnum);
    text += ')';
    return text;
}

std::string os_error_text(const std::error_code& error) {
    return os_error_text(error.value());
}

std::string path_display(const std::filesystem::path& path) {
    return core::text::to_valid_utf8_lossy(path.native());
}

Expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer. Only a regular file is read: a FIFO
    // or a device (a link to /dev/zero) could block forever or never end.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return unexpected(last_error());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return unexpected(last_error());
    if (S_ISDIR(info.st_mode)) return fail(EISDIR);
    if (!S_ISREG(info.st_mode)) return fail(EINVAL);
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
    }
    return bytes;
}

Expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path,
                                                      std::string_view bytes, mode_t mode,
                                                      ModeRule rule) {
    static std::atomic<unsigned long> counter{0};
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    const std::string base =
        "." + path.filename().native() + ".tmp-" + std::to_string(::getpid()) + "-";

    std::filesystem::path temp;
    int raw_fd = -1;
    // O_EXCL: never write through a name another process (or a stale leftover) already holds.
    for (int attempt = 0; raw_fd < 0; ++attempt) {
        temp = dir / (base + std::to_string(counter.fetch_add(1)));
        raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (raw_fd < 0 && (errno != EEXIST || attempt >= 100)) return unexpected(last_error());
    }
    Fd fd(raw_fd);
    auto abandon = [&temp](int errnum) {
        ::unlink(temp.c_str());
        return fail(errnum);
    };

    if (rule == ModeRule::Exact && ::fchmod(fd.get(), mode) != 0) return abandon(errno);
    if (!write_all(fd.get(), bytes)) return abandon(errno);
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) return abandon(errno);
    }
    if (!fd.close()) return abandon(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) return abandon(errno);

    // Make the rename itself durable. The new file is in place either way; a directory that cannot
    // be opened for reading (or a file system without directory sync) leaves nothing to do.
    Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() >= 0 && ::fsync(dir_fd.get()) != 0 && errno != EINVAL && errno != EROFS &&
        errno != ENOTSUP) {
        return fail(errno);
    }
    return {};
}

Expected<void, std::error_code> make_directories(const std::filesystem::path& path, mode_t mode) {
    if (path.empty()) return {};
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
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return unexpected(last_error());
    return {};
}

}  // namespace corvane::core::fs_util
