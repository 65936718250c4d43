/*
 * Checks the three pieces behind pairing codes and salts. code_from_digest reduces a hex digest to
 * six decimal digits. digest_preimage formats a time, a process id and a counter as
 * colon-separated decimals. TimeCodeSource hashes that preimage with sha256_hex on each draw. Its
 * counter is shared by next_code, salt and digest, so the order of the calls decides which counter
 * value each result is drawn from.
 */
#include "corvane/shell/runtime/time_code_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "corvane/core/contract.h"

namespace corvane::shell::runtime {
namespace {

using std::chrono::nanoseconds;
using std::chrono::system_clock;

// Only the first twelve hex digits count: twelve zeros followed by f's still give 000000.
// ffffffffffff is 281474976710655, and its remainder modulo 1,000,000 is 710655. Rows that are not
// hexadecimal, or are empty, are expected to give 000000.
TEST(CodeFromDigest, FirstTwelveHexDigitsModuloAMillion) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {std::string(12, '0') + std::string(52, 'f'), "000000"},
        {"0000000f4268" + std::string(52, 'a'), "000040"},  // 0xf4268 = 1,000,040
        {"0000000f426a" + std::string(52, '0'), "000042"},  // 1,000,042
        {"ffffffffffff", "710655"},                         // 281474976710655
        {"00000000000a", "000010"},
        {"zzzzzzzzzzzz" + std::string(52, '0'), "000000"},  // not hexadecimal
        {"", "000000"},
    };
    for (const auto& [digest, code] : rows) {
        SCOPED_TRACE(digest);
        EXPECT_EQ(code_from_digest(digest), code);
    }
}

// 1,700,000,000 seconds plus 5,000 ns is 1700000000000005000 ns since the epoch; a time before the
// epoch is expected to print as 0.
TEST(DigestPreimage, NanosecondsPidCounterInDecimal) {
    const system_clock::time_point t(std::chrono::duration_cast<system_clock::duration>(
        std::chrono::seconds(1700000000) + nanoseconds(5000)));
    EXPECT_EQ(digest_preimage(t, 4242, 7), "1700000000000005000:4242:7");
    EXPECT_EQ(digest_preimage(system_clock::time_point(nanoseconds(1000)), 1, 1), "1000:1:1");
    EXPECT_EQ(digest_preimage(system_clock::time_point(nanoseconds(-1000)), 1, 2), "0:1:2");
    EXPECT_EQ(digest_preimage(system_clock::time_point(), 0, 0), "0:0:0");
}

TEST(TimeCodeSource, EachDrawAdvancesTheCounterFirst) {
    TimeCodeSource source;
    source.clock = [] { return system_clock::time_point(std::chrono::seconds(1700000000)); };
    const auto pid = static_cast<std::uint32_t>(::getpid());
    const std::string t = "1700000000000000000:" + std::to_string(pid) + ":";

    // The counter starts at zero and is bumped before hashing, so the first code comes from
    // counter 1.
    const std::string code = source.next_code();
    EXPECT_EQ(source.counter, 1u);
    EXPECT_EQ(code, code_from_digest(core::contract::sha256_hex(t + "1")));
    EXPECT_TRUE(std::regex_match(code, std::regex("[0-9]{6}")));

    // salt and digest draw from the same counter, taking 2 and 3 in call order.
    const std::string salt = source.salt();
    EXPECT_EQ(source.counter, 2u);
    EXPECT_EQ(salt, core::contract::sha256_hex(t + "2"));
    EXPECT_EQ(source.digest(), core::contract::sha256_hex(t + "3"));
}

}  // namespace
}  // namespace corvane::shell::runtime
