/*
 * Replaces each ill-formed UTF-8 stretch with one replacement sequence and copies well-formed
 * sequences as they are.
 */
#include "utf8.h"

#include <cstddef>
#include <cstdint>

namespace corvane::app::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `pos`, or 0 with `*consumed` set to the length of the
// maximal ill-formed prefix (at least 1), following Table 3-7 of the Unicode standard.
std::size_t sequence_at(std::string_view s, std::size_t pos, std::size_t* consumed) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) return 1;

    std::size_t need = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        // The narrowed second-byte ranges reject overlong three-byte forms after E0 and surrogate
        // code points after ED.
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        // In the same way, F0 rejects overlong four-byte forms and F4 rejects anything beyond
        // U+10FFFF.
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        *consumed = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        const std::size_t i = pos + k;
        const std::uint8_t min = k == 1 ? lo : 0x80;
        const std::uint8_t max = k == 1 ? hi : 0xBF;
        if (i >= s.size() || byte(i) < min || byte(i) > max) {
            *consumed = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

std::string replace_invalid(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t len = sequence_at(bytes, pos, &bad);
        if (len == 0) {
            out += kReplacement;
            pos += bad;
        } else {
            out.append(bytes.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

}  // namespace corvane::app::utf8
