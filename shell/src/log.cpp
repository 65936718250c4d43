#include "corvane/shell/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace corvane::shell::log {

std::string format_line(std::chrono::system_clock::time_point now, std::string_view message) {
    const auto since_epoch =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
    const std::uint64_t seconds =
        since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
    std::string line = std::to_string(seconds);
    line.reserve(line.size() + 1 + message.size() + 1);
    line += ' ';
    line += message;
    line += '\n';
    return line;
}

void log_line(const std::filesystem::path& home, std::string_view message) {
    const std::filesystem::path folder = home / "logs";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // mode 0777 before the umask
    if (ec) {
        return;
    }
    const std::string line = format_line(std::chrono::system_clock::now(), message);
    const std::filesystem::path file = folder / "corvane.log";
    int fd = -1;
    do {
        // O_NONBLOCK: a FIFO in the log's place must not hold the caller until a reader comes; it
        // has no effect on a regular file.
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return;
    }
    // One write per line: O_APPEND makes it land whole at the end of the file. Not retried on a
    // short count, since a second write could interleave with another writer's line.
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace corvane::shell::log
