/*
 * Hashes a pairing code by passing the code immediately followed by the salt, with no separator,
 * to contract::sha256_hex, and checks codes are six ASCII digits.
 */
#include "corvane/core/pairing.h"

#include "corvane/core/contract.h"

namespace corvane::core::pairing {

std::string pairing_code_hash(std::string_view code, std::string_view salt) {
    std::string preimage;
    preimage.reserve(code.size() + salt.size());
    preimage.append(code);
    preimage.append(salt);
    return contract::sha256_hex(preimage);
}

bool is_pairing_code(std::string_view code) {
    // "012345" passes; "12345" and "12a456" fail.
    if (code.size() != 6) return false;
    for (char c : code) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace corvane::core::pairing
