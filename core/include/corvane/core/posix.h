// The few POSIX pieces that every layer shares: one owner of a file descriptor, one loop that
// writes a whole buffer (to a file or a socket), the one text for a system error, the one rule for
// a listening loop whose accept fails, a socket timeout's form, and a look-up in the user
// database.
//
// None of these keeps state beyond the descriptor it owns; all are safe to call from any thread.
#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "corvane/core/expected.h"

namespace corvane::core::posix {

// Owns one file descriptor and closes it when destroyed, unless released first. Move-only. A
// negative value means "none".
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives the descriptor up without closing it; the owner holds none afterwards.
    int release();
    // Closes the owned descriptor (if any) and takes `fd` instead.
    void reset(int fd = -1);
    // Closes now and reports close's own failure (the errno value); holding none is success. The
    // owner holds none afterwards, whatever close returned.
    Expected<void, std::error_code> close();

  private:
    int fd_ = -1;
};

// Writes every byte of `bytes` to `fd`, retrying after EINTR and short counts. Fails with the
// errno value of the failing write (EIO when write made no progress at all).
Expected<void, std::error_code> write_all(int fd, std::string_view bytes);

// The same loop over a connected socket, sending with MSG_NOSIGNAL: a peer that has gone away
// fails with EPIPE instead of raising a SIGPIPE that would end the process.
Expected<void, std::error_code> send_all(int fd, std::string_view bytes);

// "{description} (os error {n})": the C library's description of the errno value, then the number,
// e.g. "No such file or directory (os error 2)".
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& error);
// "{what}: {os_error_text}": the one form of a message about a failed system operation, e.g.
// "create sealed dir: File exists (os error 17)".
std::string os_error_message(std::string_view what, int errnum);
std::string os_error_message(std::string_view what, const std::error_code& error);

// The calling thread's errno as an error code of the system category.
std::error_code last_error();

// The pause before the next accept after one that failed with an error that does not pass by
// itself (accept_failure_passes). Without it a process out of descriptors (EMFILE, ENFILE) or
// memory would retry at once, with the waiting connection still queued, and spin a core until
// something else frees one.
inline constexpr std::chrono::milliseconds kAcceptBackOff{50};

// Whether the next accept may follow at once after accept failed with `error`: no client was
// waiting (EAGAIN, also a receive time-out), a signal came, or only that one connection failed.
bool accept_failure_passes(int error);

// `timeout` as a socket option (SO_RCVTIMEO, SO_SNDTIMEO) takes it; zero means no timeout.
timeval as_timeval(std::chrono::microseconds timeout);

// A user's entry in the user database.
struct Account {
    std::string name;
    gid_t group = 0;  // the primary group
    std::string home;
};

// The entry of `uid`; none when the database has none for it (a bare uid in a container) or cannot
// be read.
std::optional<Account> account_of(uid_t uid);

}  // namespace corvane::core::posix
