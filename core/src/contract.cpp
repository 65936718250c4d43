/*
 * Computes the SHA-256 of a byte string through libcrypto's one-shot digest and returns it as 64
 * lowercase hex characters, two per byte, high nibble first.
 */
#include "corvane/core/contract.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>

namespace corvane::core::contract {

std::string sha256_hex(std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != 32) {
        std::abort();  // libcrypto without SHA-256: nothing sensible can continue
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (unsigned int i = 0; i < length; ++i) {
        // For example, byte 0xA7 gives 'a' then '7'.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace corvane::core::contract
