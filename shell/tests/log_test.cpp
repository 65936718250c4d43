/*
 * Tests the append-only log. format_line turns a system_clock time and a message into one line:
 * whole seconds since the epoch, a space, the message and a line feed. log_line appends such a
 * line to logs/corvane.log under a given home folder through the posix environment. The tests
 * cover folder creation, append order, keeping existing text, giving up quietly when the folder or
 * file path is taken by something else, and concurrent writers never splitting each other's lines.
 */
#include "corvane/shell/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/test_support/files.h"
#include "corvane/test_support/temp_dir.h"

namespace corvane::shell::log {
namespace {

using corvane::test_support::read_text;
using corvane::test_support::TempDir;

TEST(FormatLine, SecondsBlankMessageLineFeed) {
    using std::chrono::seconds;
    using std::chrono::system_clock;
    // Worked example: 1700000000 seconds gives the prefix "1700000000" followed by a space and the
    // message.
    EXPECT_EQ(format_line(system_clock::time_point(seconds(1700000000)), "hello"),
              "1700000000 hello\n");
    // An empty message still keeps the separating space before the line feed.
    EXPECT_EQ(format_line(system_clock::time_point(seconds(1700000000)), ""), "1700000000 \n");
    // 1999 ms is cut down to 1 second, not rounded up to 2.
    EXPECT_EQ(format_line(system_clock::time_point(std::chrono::milliseconds(1999)), "x"), "1 x\n");
    // A time before the epoch is written as 0 rather than as a negative count.
    EXPECT_EQ(format_line(system_clock::time_point(seconds(-5)), "before"), "0 before\n");
    // An embedded line feed is written unchanged, and only one line feed is added at the end.
    EXPECT_EQ(format_line(system_clock::time_point(seconds(7)), "two\nlines"), "7 two\nlines\n");
}

TEST(LogLine, CreatesFolderAndAppendsInCallOrder) {
    TempDir home;
    const auto nested = home.path() / "not" / "yet";
    // Neither not/yet nor logs exists yet, so log_line must create the whole chain of folders
    // before opening the file.
    log_line(nested, "first", *posix_env());
    log_line(nested, "", *posix_env());
    const std::string text = read_text(nested / "logs" / "corvane.log");
    // The timestamps come from the real clock, so only their shape is checked: a positive number
    // with no leading zero, then the lines in call order.
    EXPECT_TRUE(std::regex_match(text, std::regex("[1-9][0-9]* first\n[1-9][0-9]* \n"))) << text;
}

TEST(LogLine, NeverTruncatesAnExistingFile) {
    TempDir home;
    std::filesystem::create_directories(home.path() / "logs");
    // Seeds text from an earlier run; the pattern below only matches if log_line opens the file
    // for appending.
    std::ofstream(home.path() / "logs" / "corvane.log") << "earlier run\n";
    log_line(home.path(), "again", *posix_env());
    const std::string text = read_text(home.path() / "logs" / "corvane.log");
    EXPECT_TRUE(std::regex_match(text, std::regex("earlier run\n[0-9]+ again\n"))) << text;
}

TEST(LogLine, QuietWhenTheFolderOrFileCannotBeMade) {
    TempDir home;
    // A regular file named logs blocks the folder, so log_line must give up without overwriting
    // that file.
    std::ofstream(home.path() / "logs") << "a regular file where the folder belongs";
    log_line(home.path(), "lost", *posix_env());  // must neither throw nor crash
    EXPECT_EQ(read_text(home.path() / "logs"), "a regular file where the folder belongs");

    TempDir other;
    // Second case: the folder exists, but the log file's name is a directory, so opening it for
    // appending fails.
    std::filesystem::create_directories(other.path() / "logs" / "corvane.log");  // a directory
    log_line(other.path(), "lost", *posix_env());
    EXPECT_TRUE(std::filesystem::is_directory(other.path() / "logs" / "corvane.log"));
}

TEST(LogLineConcurrency, LinesFromManyThreadsNeverMix) {
    TempDir home;
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    const std::string filler(300, 'x');  // long lines make interleaving visible if it happened
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < kLines; ++n) {
                log_line(home.path(),
                         "t" + std::to_string(t) + " n" + std::to_string(n) + " " + filler,
                         *posix_env());
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::istringstream lines(read_text(home.path() / "logs" / "corvane.log"));
    // Each line must be exactly one whole entry; a torn or merged write would break the match.
    const std::regex shape("[0-9]+ t([0-9]+) n([0-9]+) x{300}");
    std::set<std::pair<int, int>> seen;
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        seen.emplace(std::stoi(match[1]), std::stoi(match[2]));
    }
    // Each of the 8 × 200 = 1600 (thread, number) pairs must appear, so no line was lost or
    // mangled.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace corvane::shell::log
