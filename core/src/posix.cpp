#include "corvane/core/posix.h"

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace corvane::core::posix {
namespace {

// strerror_r comes in a GNU (returns the text) and an XSI (fills the buffer) variant.
[[maybe_unused]] const char* strerror_result(const char* text, const char*) {
    return text;
}
[[maybe_unused]] const char* strerror_result(int, const char* buffer) {
    return buffer;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

UniqueFd::~UniqueFd() {
    reset();
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    // close is not retried after EINTR: on Linux the descriptor is gone either way.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

Expected<void, std::error_code> UniqueFd::close() {
    const int fd = release();
    if (fd >= 0 && ::close(fd) != 0) return unexpected(last_error());
    return {};
}

namespace {

// Hands `bytes` to `put` (one write or send, returning its count or -1 with errno) until all are
// out, retrying after EINTR and short counts.
template <typename Put>
Expected<void, std::error_code> put_all(std::string_view bytes, Put put) {
    while (!bytes.empty()) {
        const ssize_t n = put(bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(last_error());
        }
        if (n == 0) return unexpected(std::error_code(EIO, std::system_category()));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

Expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
    return put_all(bytes,
                   [fd](std::string_view rest) { return ::write(fd, rest.data(), rest.size()); });
}

Expected<void, std::error_code> send_all(int fd, std::string_view bytes) {
    return put_all(bytes, [fd](std::string_view rest) {
        return ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    });
}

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

std::string os_error_message(std::string_view what, int errnum) {
    std::string text(what);
    text += ": ";
    text += os_error_text(errnum);
    return text;
}

std::string os_error_message(std::string_view what, const std::error_code& error) {
    return os_error_message(what, error.value());
}

std::error_code last_error() {
    return {errno, std::system_category()};
}

bool accept_failure_passes(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED;
}

timeval as_timeval(std::chrono::microseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000);
    tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1'000'000);
    return tv;
}

std::optional<Account> account_of(uid_t uid) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int err = 0;
    // A long entry (a home on a deep path, many fields) asks for a larger buffer.
    while ((err = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (std::size_t{1} << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (err != 0 || found == nullptr) return std::nullopt;
    return Account{found->pw_name != nullptr ? found->pw_name : "", found->pw_gid,
                   found->pw_dir != nullptr ? found->pw_dir : ""};
}

}  // namespace corvane::core::posix
