/*
 * Checks, repairs and trims UTF-8 by walking the text one decoded sequence at a time, advancing by
 * the length decode reports for valid and invalid sequences alike.
 */
#include "corvane/core/text.h"

namespace corvane::core::text {

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Decoded d = decode(bytes, pos);
        if (!d.valid) return false;
        pos += d.length;
    }
    return true;
}

std::string to_valid_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Decoded d = decode(bytes, pos);
        if (d.valid) {
            out.append(bytes.substr(pos, d.length));
        } else {
            // Each invalid sequence becomes one U+FFFD, so "a\xFFb" becomes a, U+FFFD, b.
            out += "\xEF\xBF\xBD";
        }
        pos += d.length;
    }
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    // Starting begin at size marks "none found yet"; invalid sequences count as non-white, so they
    // are kept.
    std::size_t begin = text.size();  // first byte of the first non-white character
    std::size_t end = 0;              // one past the last non-white character
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = decode(text, pos);
        if (!d.valid || !is_white_space(d.code_point)) {
            if (begin == text.size()) begin = pos;
            end = pos + d.length;
        }
        pos += d.length;
    }
    // Example: "  a " sets begin 2 and end 3 and returns "a"; all-white or empty text leaves begin
    // >= end and returns an empty view.
    return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace corvane::core::text
