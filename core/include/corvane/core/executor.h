// The session executor's bookkeeping: per session its pending commands and a mark for an open gap
// in the command sequence. A tick times out gaps open for 6 seconds or more and reports each such
// session once.
//
// The executor holds no lock; the runtime keeps it behind a mutex and ticks it once a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corvane/core/action.h"
#include "corvane/core/anchor.h"
#include "corvane/core/expected.h"

namespace corvane::core::executor {

// Where the executor stores trace records. The executor owns its sink for its whole life and may be
// moved to another thread with it, so implementations must be transferable between threads.
class TraceSink {
  public:
    virtual ~TraceSink() = default;
    // Stores one trace record (opaque bytes). Success, or an error text.
    virtual Expected<void, std::string> put(std::string_view record) = 0;

  protected:
    TraceSink() = default;
    TraceSink(const TraceSink&) = default;
    TraceSink& operator=(const TraceSink&) = default;
};

// A field value written during a command, kept so that it can be checked or undone.
struct FillRecord {
    std::string command_id;
    anchor::TargetSpec target;
    std::string field;
    nlohmann::json value;
};

// Field values read before a write plan ran.
struct PreSnapshot {
    std::string command_id;
    std::vector<std::pair<anchor::TargetSpec, std::optional<std::string>>> fields;
};

struct SessionState {
    std::optional<std::int64_t> gap_since;  // Unix seconds when the open gap was first seen
    std::map<std::uint64_t, action::ActionCommand> pending_commands;  // by sequence number
    bool gap_timed_out = false;
    std::vector<FillRecord> fill_records;
    std::optional<action::WritePlan> write_plan;
    std::optional<PreSnapshot> pre_snapshot;
    bool timeout_reported = false;
    std::uint64_t next_seq = 0;  // the sequence number the session waits for
};

// Whole seconds since the Unix epoch; a time before the epoch counts as 0.
std::int64_t unix_seconds(std::chrono::system_clock::time_point time);

// One step of the gap rule over all sessions at time `now` (Unix seconds), shared by every
// Executor. Returns the ids reported by this step, in the sessions' iteration order.
std::vector<std::string> tick_sessions(std::unordered_map<std::string, SessionState>& sessions,
                                       std::int64_t now);

// Parameterised by the user-interface driver, clock and entropy types of the platform. None of
// their operations is used yet: the tick reads the wall clock itself.
template <typename Driver, typename Clock, typename Entropy>
class Executor {
  public:
    // `sink` must not be null. Both maps start empty.
    explicit Executor(std::unique_ptr<TraceSink> sink) : sink(std::move(sink)) {}

    // Times out every session whose gap mark is 6 or more whole seconds old (its pending commands
    // are dropped) and returns the ids of timed-out sessions not reported before, each exactly
    // once. A gap mark in the future never times out. Cannot fail.
    std::vector<std::string> tick() {
        return tick_at(unix_seconds(std::chrono::system_clock::now()));
    }

    // tick() at a given wall-clock second, for callers that read the clock themselves.
    std::vector<std::string> tick_at(std::int64_t now) { return tick_sessions(sessions, now); }

    std::unique_ptr<TraceSink> sink;
    std::unordered_map<std::string, std::pair<action::ActionResult, std::optional<nlohmann::json>>>
        results;                                             // by command id
    std::unordered_map<std::string, SessionState> sessions;  // by session id
};

}  // namespace corvane::core::executor
