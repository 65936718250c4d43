/*
 * Appends timestamped lines to <home>/logs/corvane.log. format_line turns a time and a message
 * into "<seconds> <message>\n". log_line makes the folder and then appends that line, dropping any
 * failure silently.
 */
#include "corvane/shell/log.h"

#include <cstdint>

#include "corvane/core/fs_util.h"

namespace corvane::shell::log {

std::string format_line(std::chrono::system_clock::time_point now, std::string_view message) {
    const auto since_epoch =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
    // Times before the epoch clamp to 0, so the number is never negative. Seconds are truncated:
    // 12.7 s after the epoch with "hello" gives "12 hello\n".
    const std::uint64_t seconds =
        since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
    std::string line = std::to_string(seconds);
    line.reserve(line.size() + 1 + message.size() + 1);
    line += ' ';
    line += message;
    line += '\n';
    return line;
}

void log_line(const std::filesystem::path& home, std::string_view message, Env& env) {
    core::files::FileSystem& fs = env.files();
    const std::filesystem::path folder = home / "logs";
    if (!fs.make_directories(folder, core::fs_util::kPrivateFolderMode)) {
        return;
    }
    // One write per line (append_file): O_APPEND makes it land whole at the end of the file.
    [[maybe_unused]] auto appended =
        fs.append_file(folder / "corvane.log", format_line(env.now(), message), 0666);
}

}  // namespace corvane::shell::log
