#include "corvane/shell/guarded.h"

#include <unistd.h>

namespace corvane::shell {

void end_thread(std::string_view message) {
    // One write so that the message stays on one line next to other threads' output.
    std::string line(message);
    line += '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    throw ThreadEnded{std::string(message)};
}

}  // namespace corvane::shell
