// UTF-8 and Unicode white space, shared by every layer that reads outside text: the JSON files,
// version texts, environment values, HTTP requests and single-instance messages. Pure functions,
// safe on any thread.
#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::core::text {

struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 0;  // bytes consumed; for an invalid sequence its maximal invalid prefix
    bool valid = false;
};

// Decodes the sequence starting at `pos` (< text.size()). Overlong forms, surrogates and values
// above U+10FFFF are invalid; an invalid sequence consumes its maximal subpart (at least one byte),
// so that lossy conversion replaces each such subpart by one U+FFFD.
inline Decoded decode(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t trailing = 0;
    char32_t code_point = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {0, 1, false};
    }
    for (std::size_t k = 1; k <= trailing; ++k) {
        if (pos + k >= text.size()) return {0, k, false};
        const auto byte = static_cast<unsigned char>(text[pos + k]);
        if (byte < low || byte > high) return {0, k, false};
        low = 0x80;
        high = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    return {code_point, trailing + 1, true};
}

inline void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Copies the bytes, replacing each maximal invalid UTF-8 subpart by one U+FFFD, as the Unicode
// standard recommends.
std::string to_valid_utf8_lossy(std::string_view bytes);

// Whether `c` has the Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// `text` without Unicode white space at either end; white space inside is kept. Invalid UTF-8
// counts as non-white.
std::string_view trim_white_space(std::string_view text);

// `c` with 'A'..'Z' turned into 'a'..'z'; every other byte unchanged.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with every byte passed through ascii_lower.
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii_lower(c);
    }
    return out;
}

// Appends `value` in decimal (a minus sign for a negative one), without a temporary string.
template <std::integral T>
void append_decimal(std::string& out, T value) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

}  // namespace corvane::core::text
