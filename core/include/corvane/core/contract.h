// Digest helpers shared by pairing and the runtime's code source.
#pragma once

#include <string>
#include <string_view>

namespace corvane::core::contract {

// SHA-256 of the bytes, as 64 lowercase hexadecimal digits (two per digest byte, high nibble
// first). Any input length, empty included. Thread-safe; cannot fail (aborts only if libcrypto
// itself is unusable, which no caller could recover from).
std::string sha256_hex(std::string_view data);

}  // namespace corvane::core::contract
