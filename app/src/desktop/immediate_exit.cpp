/*
 * Keeps one cleanup function in a function-local static; exit_immediately runs it if set, then
 * flushes all C output streams and ends the process with _Exit.
 */
#include "immediate_exit.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace corvane::app::desktop {
namespace {

std::function<void()>& cleanup_step() {
    static std::function<void()> step;
    return step;
}

}  // namespace

void set_immediate_exit_cleanup(std::function<void()> cleanup) {
    cleanup_step() = std::move(cleanup);
}

void exit_immediately(int code) {
    // An empty function, never set or cleared, is skipped; the cleanup runs before the flush, so
    // anything it writes to a C stream is flushed too.
    if (auto& step = cleanup_step()) step();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace corvane::app::desktop
