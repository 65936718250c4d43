/*
 * Converts clock times to whole Unix seconds, clamped at zero before the epoch, and advances
 * per-session gap timers. A gap open for six seconds or more marks its session timed out and drops
 * its pending commands. A timed-out session is reported once, on the first tick that finds
 * timeout_reported unset.
 */
#include "corvane/core/executor.h"

#include <limits>

namespace corvane::core::executor {

namespace {
constexpr std::int64_t kGapTimeoutSeconds = 6;
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

std::vector<std::string> tick_sessions(std::unordered_map<std::string, SessionState>& sessions,
                                       std::int64_t now) {
    std::vector<std::string> reported;
    for (auto& [id, state] : sessions) {
        if (!state.gap_timed_out) {
            if (!state.gap_since) continue;
            // Exact difference: a far-off mark must neither overflow nor wrap around.
            std::int64_t open_for = 0;
            // For example, now 10 and gap_since 4 gives 6, which reaches the limit; on overflow
            // the sign of now picks the saturated end.
            if (__builtin_sub_overflow(now, *state.gap_since, &open_for)) {
                open_for = now >= 0 ? std::numeric_limits<std::int64_t>::max()
                                    : std::numeric_limits<std::int64_t>::min();
            }
            if (open_for < kGapTimeoutSeconds) continue;
            state.gap_timed_out = true;
            state.pending_commands.clear();
        }
        if (state.timeout_reported) continue;
        state.timeout_reported = true;
        reported.push_back(id);
    }
    return reported;
}

}  // namespace corvane::core::executor
