/*
 * Tests the strict JSON parser and the record reader built on it. parse turns text into a document
 * whose root Value reports its kind and size, gives keys and elements by index, and offers typed
 * accessors. read_record matches a Value against an array of Field entries, each holding a key, a
 * required flag and a target made by into(). A record may be an object keyed by name or an array
 * that fills the fields in order and needs at least the given count. Failures come back as text.
 */
#include "corvane/core/json_record.h"

#include <gtest/gtest.h>

namespace corvane::core::json_record {
namespace {

// Only the four JSON white-space characters may surround the value. Anything after it, even a NUL
// inside the string's length, makes the parse fail, as do comments, trailing commas, bad UTF-8 and
// lone surrogate escapes.
TEST(JsonRecordParse, AcceptsOnlyStrictJsonWithJsonWhiteSpaceAround) {
    const struct {
        std::string text;
        bool ok;
    } rows[] = {
        {"{}", true},
        {" \t\r\n{} \t\r\n", true},
        {"[1, -2.5e3, true, false, null, \"s\", {\"k\": []}]", true},
        {"\"text\"", true},
        {"", false},
        {"   ", false},
        {"\xEF\xBB\xBF{}", false},  // byte-order mark
        {"{} x", false},            // trailing text
        {"{}{}", false},
        {std::string("{}\0", 3), false},
        {std::string("{}\0junk", 7), false},  // the library alone stops at a NUL
        {"{}\f", false},                      // form feed is not JSON white space
        {"\v{}", false},
        {"{}\xC2\xA0", false},  // no-break space neither
        {"{\"a\":1,}", false},  // trailing comma
        {"[1,]", false},
        {"{} // note", false},  // comments
        {"/* c */ {}", false},
        {"{'a':1}", false},
        {"{\"a\":\"\xFF\"}", false},     // not UTF-8
        {"{\"a\":\"\\ud800\"}", false},  // lone surrogate escape
        {"[01]", false},
        {"{\"a\" 1}", false},
        {"NaN", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto doc = parse(row.text);
        // The error text is printed only when parse failed, so a wrong acceptance shows no
        // message.
        EXPECT_EQ(doc.has_value(), row.ok) << (doc ? "" : doc.error());
    }
}

TEST(JsonRecordParse, KeepsDuplicateKeysInOrderAndUnescapes) {
    auto doc = parse(R"({"b":1,"a":"x\n\u00e9\"","b":[true,null],"a\u0062":false})");
    ASSERT_TRUE(doc) << doc.error();
    const Value root = doc->root();
    ASSERT_EQ(root.kind(), Kind::Object);
    ASSERT_EQ(root.size(), 4U);
    EXPECT_EQ(root.key_at(0), "b");
    EXPECT_EQ(root.at(0).kind(), Kind::Number);
    EXPECT_EQ(root.key_at(1), "a");
    ASSERT_NE(root.at(1).string(), nullptr);
    EXPECT_EQ(*root.at(1).string(), "x\n\xC3\xA9\"");
    EXPECT_EQ(root.key_at(2), "b");
    ASSERT_EQ(root.at(2).size(), 2U);
    EXPECT_EQ(root.at(2).at(0).boolean(), std::optional<bool>(true));
    EXPECT_TRUE(root.at(2).at(1).is_null());
    EXPECT_EQ(root.key_at(3), "ab");
    EXPECT_EQ(root.at(3).boolean(), std::optional<bool>(false));
}

TEST(JsonRecordParse, NestingIsBoundedAndDeeperTextFailsAtOnce) {
    const auto nested = [](std::size_t depth) {
        std::string text(depth, '[');
        text.append(depth, ']');
        return text;
    };
    // kMaxDepth brackets is the deepest text allowed. Its root is an array holding one nested
    // array, so its size is 1.
    auto doc = parse(nested(kMaxDepth));
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->root().size(), 1U);
    EXPECT_FALSE(parse(nested(kMaxDepth + 1)));
    // Under a key that a record would skip, too: the limit holds for the whole document.
    EXPECT_FALSE(parse("{\"skipped\":" + nested(kMaxDepth) + "}"));
    // A hostile file of millions of opening brackets is refused without building them all.
    EXPECT_FALSE(parse(std::string(16 << 20, '[')));
}

// A record shaped like the settings file: one optional boolean, array form of 0 or 1 elements.
std::optional<bool> read_flag(std::string_view text) {
    // flag starts false, so a field that is absent, as in {} or [], reads as false. With a minimum
    // count of 0, an empty array is accepted.
    bool flag = false;
    const Field fields[] = {{"autostart_decided", false, into(flag)}};
    auto doc = parse(text);
    // Unknown keys are skipped, including a key that differs only in case. A repeated key, a null,
    // or a value that is not a boolean makes read_record fail, and this returns nullopt.
    if (!doc || !read_record(doc->root(), "ShellSettings", fields, 0)) return std::nullopt;
    return flag;
}

TEST(JsonRecordReadRecord, OptionalFieldRecordInBothForms) {
    const struct {
        const char* text;
        std::optional<bool> flag;  // nothing: refused
    } rows[] = {
        {"{}", false},
        {"[]", false},
        {"[true]", true},
        {"{\"autostart_decided\":true}\n", true},
        {"{\"other\":{\"deep\":[1,2]},\"autostart_decided\":true,\"more\":null}", true},
        {"{\"Autostart_decided\":true}", false},  // keys match exactly: an unknown key
        {"{\"autostart_decided\":true,\"autostart_decided\":true}", std::nullopt},
        {"{\"autostart_decided\":\"true\"}", std::nullopt},
        {"{\"autostart_decided\":null}", std::nullopt},
        {"[true,false]", std::nullopt},
        {"[1]", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"\"x\"", std::nullopt},
        {"7", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(read_flag(row.text), row.flag);
    }
}

TEST(JsonRecordReadRecord, RequiredFieldsAndArrayLengths) {
    std::string a;
    std::string b;
    std::optional<std::string> c;
    // a and b are required and c is optional, so the array form here takes two or three elements.
    const Field fields[] = {
        {"a", true, into(a)},
        {"b", true, into(b)},
        {"c", false, into(c)},
    };
    const struct {
        const char* text;
        bool ok;
    } rows[] = {
        {R"({"a":"1","b":"2"})", true},  {R"({"b":"2","a":"1","c":null})", true},
        {R"({"a":"1"})", false},  // b missing
        {R"(["1","2"])", true},          {R"(["1","2",null])", true},
        {R"(["1","2","3"])", true},      {R"(["1"])", false},
        {R"(["1","2","3","4"])", false}, {R"({"a":"1","b":"2","c":1})", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // The targets are reset for each row, so values left by an earlier row cannot satisfy the
        // checks below.
        a.clear();
        b.clear();
        c.reset();
        auto doc = parse(row.text);
        ASSERT_TRUE(doc);
        // The minimum of 2 refuses ["1"]. Four elements is more than the three fields and is
        // refused too. c set to 1 fails because c takes a string, while a null c is accepted.
        auto read = read_record(doc->root(), "Abc", fields, 2);
        EXPECT_EQ(read.has_value(), row.ok) << (read ? "" : read.error());
        if (row.ok) {
            EXPECT_EQ(a, "1");
            EXPECT_EQ(b, "2");
        }
    }
}

TEST(JsonRecordReadRecord, FailureNamesRecordAndField) {
    std::string a;
    const Field fields[] = {{"a", true, into(a)}};
    auto doc = parse(R"({"a":1})");
    ASSERT_TRUE(doc);
    auto read = read_record(doc->root(), "Abc", fields, 1);
    ASSERT_FALSE(read);
    // The message has the form "record.field: expected kind, got kind".
    EXPECT_EQ(read.error(), "Abc.a: expected string, got number");
}

}  // namespace
}  // namespace corvane::core::json_record
