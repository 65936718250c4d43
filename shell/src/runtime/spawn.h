// Starting the runtime's detached worker threads.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "corvane/shell/guarded.h"

namespace corvane::shell::runtime {

// Starts `body` on a new detached thread (default stack size, no name) inside run_thread, so a
// poisoned lock ends only that thread. A thread that cannot be started stops the program with
// "failed to spawn thread" and status 101: assembly is not retried.
template <typename F>
void spawn_detached(F&& body) {
    try {
        std::thread([body = std::forward<F>(body)]() mutable { run_thread(body); }).detach();
    } catch (const std::system_error&) {
        constexpr std::string_view kMessage = "failed to spawn thread\n";
        [[maybe_unused]] const ssize_t written =
            ::write(STDERR_FILENO, kMessage.data(), kMessage.size());
        std::_Exit(101);
    }
}

}  // namespace corvane::shell::runtime
