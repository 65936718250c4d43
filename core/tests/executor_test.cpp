/*
 * Tests Executor's gap timeout on sessions, using empty types for its driver, clock and entropy
 * and a sink that stores trace records in memory. A session whose gap mark is at least six seconds
 * old at tick time is marked timed out, loses its pending commands and is reported once, on that
 * tick; the mark itself stays. unix_seconds is checked for whole-second truncation and for giving
 * zero before the epoch.
 */
#include "corvane/core/executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace corvane::core::executor {
namespace {

// Empty types that fill Executor's template parameters; no test below uses them.
struct NoDriver {};
struct NoClock {};
struct NoEntropy {};
using TestExecutor = Executor<NoDriver, NoClock, NoEntropy>;

// Keeps every record it is given.
class MemorySink final : public TraceSink {
  public:
    Expected<void, std::string> put(std::string_view record) override {
        records.emplace_back(record);
        return {};
    }
    std::vector<std::string> records;
};

TestExecutor make_executor() {
    return TestExecutor(std::make_unique<MemorySink>());
}

// Builds a session with the given gap mark and pending commands keyed 1 to pending, each with a
// matching seq; the default gives two.
SessionState gap_at(std::optional<std::int64_t> since, std::size_t pending = 2) {
    SessionState state;
    state.gap_since = since;
    for (std::uint64_t seq = 1; seq <= pending; ++seq) state.pending_commands[seq].seq = seq;
    return state;
}

TEST(Executor, NewExecutorTicksToNothing) {
    TestExecutor executor = make_executor();
    ASSERT_NE(executor.sink, nullptr);
    EXPECT_TRUE(executor.results.empty());
    EXPECT_TRUE(executor.sessions.empty());
    EXPECT_TRUE(executor.tick().empty());
    EXPECT_TRUE(executor.tick().empty());
}

TEST(Executor, GapTimesOutAfterSixWholeSeconds) {
    const std::int64_t now = 1'700'000'000;
    // Boundary rows: now - 6 times out and now - 5 does not, so the test is an age of at least six
    // seconds. Marks in the future, absent, or at the latest time never time out, and the oldest
    // possible time does.
    const struct {
        const char* name;
        std::optional<std::int64_t> since;
        bool times_out;
    } rows[] = {
        {"six seconds old", now - 6, true},
        {"long ago", now - 3600, true},
        {"five seconds old", now - 5, false},
        {"just now", now, false},
        {"ten seconds in the future", now + 10, false},
        {"no gap mark", std::nullopt, false},
        {"mark at the oldest time", std::numeric_limits<std::int64_t>::min(), true},
        {"mark at the latest time", std::numeric_limits<std::int64_t>::max(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestExecutor executor = make_executor();
        executor.sessions.emplace("s", gap_at(row.since));
        const std::vector<std::string> reported = executor.tick_at(now);
        const SessionState& state = executor.sessions.at("s");
        EXPECT_EQ(reported,
                  row.times_out ? std::vector<std::string>{"s"} : std::vector<std::string>{});
        EXPECT_EQ(state.gap_timed_out, row.times_out);
        EXPECT_EQ(state.timeout_reported, row.times_out);
        // Timing out drops every pending command, while a session left alone keeps both of its
        // commands.
        EXPECT_EQ(state.pending_commands.size(), row.times_out ? 0U : 2U);
        EXPECT_EQ(state.gap_since, row.since);  // the mark itself stays
    }
}

TEST(Executor, EachTimedOutSessionIsReportedOnce) {
    const std::int64_t now = 1000;
    TestExecutor executor = make_executor();
    executor.sessions.emplace("a", gap_at(now - 6));
    executor.sessions.emplace("b", gap_at(now - 7));
    executor.sessions.emplace("quiet", gap_at(std::nullopt));
    executor.sessions.emplace("young", gap_at(now - 2));

    std::vector<std::string> first = executor.tick_at(now);
    // Sorted so that only the set of reported names is compared, not their order.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"a", "b"}));
    // Sessions already reported stay silent on later ticks, whatever the time.
    EXPECT_TRUE(executor.tick_at(now).empty());
    EXPECT_TRUE(executor.tick_at(now + 1).empty());

    // The young gap reaches six seconds later and is reported then, once.
    EXPECT_EQ(executor.tick_at(now + 4), std::vector<std::string>{"young"});
    EXPECT_TRUE(executor.tick_at(now + 100).empty());
    EXPECT_EQ(executor.sessions.size(), 4U);  // a tick removes no session
    EXPECT_FALSE(executor.sessions.at("quiet").gap_timed_out);
}

TEST(Executor, TimedOutButUnreportedIsReportedByTheNextTick) {
    // A session marked timed out with no gap mark is still reported on the next tick; only the
    // report happens, and its three pending commands stay.
    TestExecutor executor = make_executor();
    SessionState state = gap_at(std::nullopt, 3);
    state.gap_timed_out = true;  // pending commands are not touched again
    executor.sessions.emplace("s", std::move(state));
    EXPECT_EQ(executor.tick_at(0), std::vector<std::string>{"s"});
    EXPECT_EQ(executor.sessions.at("s").pending_commands.size(), 3U);
    EXPECT_TRUE(executor.sessions.at("s").timeout_reported);
    EXPECT_TRUE(executor.tick_at(0).empty());
}

TEST(Executor, TickReadsTheWallClock) {
    TestExecutor executor = make_executor();
    // tick uses the system clock: a mark a minute old times out, and one an hour ahead does not.
    const std::int64_t now = unix_seconds(std::chrono::system_clock::now());
    executor.sessions.emplace("old", gap_at(now - 60));
    executor.sessions.emplace("future", gap_at(now + 3600));
    EXPECT_EQ(executor.tick(), std::vector<std::string>{"old"});
}

TEST(UnixSeconds, WholeSecondsAndZeroBeforeTheEpoch) {
    using std::chrono::system_clock;
    EXPECT_EQ(unix_seconds(system_clock::time_point{}), 0);
    // 1999 ms truncates to 1; any time before the epoch, one second or a year, gives 0.
    EXPECT_EQ(unix_seconds(system_clock::time_point{std::chrono::milliseconds(1999)}), 1);
    EXPECT_EQ(unix_seconds(system_clock::time_point{std::chrono::seconds(1'700'000'000)}),
              1'700'000'000);
    EXPECT_EQ(unix_seconds(system_clock::time_point{std::chrono::seconds(-1)}), 0);
    EXPECT_EQ(unix_seconds(system_clock::time_point{std::chrono::hours(-24 * 365)}), 0);
}

}  // namespace
}  // namespace corvane::core::executor
