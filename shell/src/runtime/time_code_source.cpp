/*
 * Makes six-digit codes and salts from SHA-256 hex digests of a text built from the clock, the
 * process id and the source's counter. digest raises the counter before each hash, so two calls
 * within one clock tick still hash different texts. next_code reduces the first twelve hex digits
 * of a digest modulo a million, and salt returns the whole digest.
 */
#include "corvane/shell/runtime/time_code_source.h"

#include <unistd.h>

#include "corvane/core/contract.h"

namespace corvane::shell::runtime {

std::string digest_preimage(std::chrono::system_clock::time_point now, std::uint32_t pid,
                            std::uint64_t counter) {
    using std::chrono::nanoseconds;
    using std::chrono::seconds;
    // Seconds and the sub-second part separately: the whole count in nanoseconds needs more than
    // 64 bits after the year 2554, its decimal text never does.
    const auto since_epoch = now.time_since_epoch();
    // Times at or before the epoch give "0". At 1.5 s, whole is 1 and fraction is 500000000,
    // giving "1500000000". At 1.000000042 s, sub "42" is padded with seven zeros, giving
    // "1000000042".
    std::string nanos = "0";
    if (since_epoch.count() > 0) {
        const auto whole = std::chrono::duration_cast<seconds>(since_epoch);
        const auto fraction = std::chrono::duration_cast<nanoseconds>(since_epoch - whole).count();
        if (whole.count() == 0) {
            nanos = std::to_string(fraction);
        } else {
            std::string sub = std::to_string(fraction);
            nanos = std::to_string(whole.count()) + std::string(9 - sub.size(), '0') + sub;
        }
    }
    return nanos + ":" + std::to_string(pid) + ":" + std::to_string(counter);
}

std::string code_from_digest(std::string_view digest) {
    std::uint64_t value = 0;
    // Twelve hex digits are 48 bits, so the value never nears the 64-bit limit, and a shorter
    // digest uses what it has. A non-hex character in the head, or an empty digest, makes the
    // value zero and so the code "000000".
    const std::string_view head = digest.substr(0, 12);
    for (char c : head) {
        int nibble = -1;
        if (c >= '0' && c <= '9') nibble = c - '0';
        if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
        if (nibble < 0) {
            value = 0;
            break;
        }
        value = value * 16 + static_cast<std::uint64_t>(nibble);
    }
    if (head.empty()) {
        value = 0;
    }
    // The remainder is below a million, so it has at most six digits. Zero padding keeps every
    // code at six: 15 becomes "000015".
    std::string code = std::to_string(value % 1'000'000);
    return std::string(6 - code.size(), '0') + code;
}

std::string TimeCodeSource::digest() {
    ++counter;
    return core::contract::sha256_hex(
        digest_preimage(clock(), static_cast<std::uint32_t>(::getpid()), counter));
}

std::string TimeCodeSource::next_code() {
    return code_from_digest(digest());
}

std::string TimeCodeSource::salt() {
    return digest();
}

}  // namespace corvane::shell::runtime
