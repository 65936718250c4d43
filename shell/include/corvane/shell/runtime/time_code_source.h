// TimeCodeSource: the runtime's source of pairing codes and salts. Each draw is the SHA-256 of
// "{nanoseconds since the Unix epoch}:{process id}:{counter}", the counter advanced first (the
// first draw uses 1). A code is the first 12 hex digits of one digest modulo 1,000,000, zero-padded
// to six digits; a salt is a whole digest. Codes are not compared with earlier ones; repeats can
// happen.
//
// Thread: no lock; owned by the pairing inside the web state and used under the web-state lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace corvane::shell::runtime {

struct TimeCodeSource {
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Advanced once by every digest and never reset.
    std::uint64_t counter = 0;
    // The wall clock: assembly hands in its environment's clock; tests may fix the time with it.
    Clock clock = [] { return std::chrono::system_clock::now(); };

    // One draw as described above; no two draws of one process share a counter value.
    std::string digest();
    // The pairing code of a fresh draw.
    std::string next_code();
    // A fresh draw, used whole as the salt.
    std::string salt();
};

// "{nanoseconds}:{pid}:{counter}", each in decimal without leading zeros; a time before the Unix
// epoch counts as 0 nanoseconds.
std::string digest_preimage(std::chrono::system_clock::time_point now, std::uint32_t pid,
                            std::uint64_t counter);

// The first 12 characters of `digest` read as one hexadecimal number (0 when they are not one),
// modulo 1,000,000, written as exactly six decimal digits.
std::string code_from_digest(std::string_view digest);

}  // namespace corvane::shell::runtime
