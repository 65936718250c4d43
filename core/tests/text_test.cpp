/*
 * Unit tests for the UTF-8 helpers in core::text: validation, lossy conversion and trimming of
 * Unicode white space. The tests feed byte strings written with hexadecimal escapes and compare
 * the exact bytes that come out. The lossy tables pin down how many replacement characters each
 * malformed run produces, so any change to how the decoder recovers from bad input shows up here.
 */
#include "corvane/core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::core::text {
namespace {

// Each row checks both functions on the same bytes, so an input marked valid must also come back
// unchanged from the lossy conversion.
TEST(Utf8, ValidationAndLossyConversion) {
    const struct {
        std::string bytes;
        bool valid;
        std::string lossy;
    } rows[] = {
        {"", true, ""},
        {"plain/ascii", true, "plain/ascii"},
        {"caf\xC3\xA9 \xE3\x80\x80 \xF0\x9F\x98\x80", true,
         "caf\xC3\xA9 \xE3\x80\x80 \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         false,
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong slash
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", false,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
        {"x\xE3\x80", false, "x\xEF\xBF\xBD"},  // truncated sequence: one replacement
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(is_valid_utf8(row.bytes), row.valid);
        EXPECT_EQ(to_valid_utf8_lossy(row.bytes), row.lossy);
    }
}

// The rows fix the replacement count. A truncated sequence such as E2 82 before z yields one
// replacement and keeps the z. A surrogate or out-of-range sequence yields one replacement per
// byte. The zero-byte row builds its strings with an explicit length of 3, because the const char*
// constructor would stop at the NUL.
TEST(Utf8, LossyConversionReplacesEachMaximalSubpartOnce) {
    const struct {
        std::string name;
        std::string bytes;
        std::string text;
    } rows[] = {
        {"empty", "", ""},
        {"ascii", "GET / HTTP/1.1", "GET / HTTP/1.1"},
        {"valid multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone continuation", "a\x80z", "a\xEF\xBF\xBDz"},
        {"overlong lead", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"truncated 3-byte then ascii", "\xE2\x82z", "\xEF\xBF\xBDz"},
        {"truncated at end", "x\xF0\x9F\x98", "x\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"invalid lead byte", "\xFF", "\xEF\xBF\xBD"},
        {"zero byte kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(to_valid_utf8_lossy(row.bytes), row.text);
    }
}

// Only leading and trailing white space is removed: inner spaces stay, and an input made only of
// white space becomes empty. An invalid byte ends trimming like any other character that is not
// white space.
TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(trim_white_space("\xE2\x80\x83 x y\xE2\x80\xA8\t"), "x y");  // U+2003, U+2028
    EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // U+200B is no white space
    EXPECT_EQ(trim_white_space("\xC2\x85\x0B"), "");                // U+0085, VT
    EXPECT_EQ(trim_white_space("\xE3\x80\x80"
                               "1 2\xC2\xA0"),
              "1 2");                              // U+3000, U+00A0
    EXPECT_EQ(trim_white_space("\xFF "), "\xFF");  // invalid bytes are not white space
}

}  // namespace
}  // namespace corvane::core::text
