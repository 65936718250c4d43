/*
 * Tests Expected's chaining helpers for a value type and for void. and_then passes the value to a
 * function returning another Expected, transform maps the value, and transform_error maps the
 * error. Each test checks that the function runs only on the matching side and that the other side
 * passes through unchanged, including across a change of value type.
 */
#include "corvane/core/expected.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace corvane {
namespace {

using Number = Expected<int, std::string>;
using Nothing = Expected<void, std::string>;

// Fails with "odd" on odd input, so 8 gives 4 and 3 gives the error.
Number half(int n) {
    if (n % 2 != 0) return unexpected(std::string("odd"));
    return n / 2;
}

TEST(ExpectedAndThen, HandsTheValueOnAndReturnsTheFunctionsResult) {
    Number n = 8;
    Number once = n.and_then(half);
    ASSERT_TRUE(once.has_value());
    EXPECT_EQ(*once, 4);
    Number failed = Number(3).and_then(half);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "odd");
}

TEST(ExpectedAndThen, PassesTheErrorOnWithoutCallingTheFunction) {
    bool called = false;
    // The error keeps its text across a change of value type from int to string.
    const Number failed = unexpected(std::string("no number"));
    Expected<std::string, std::string> chained =
        failed.and_then([&](int) -> Expected<std::string, std::string> {
            called = true;
            return std::string("reached");
        });
    EXPECT_FALSE(called);
    ASSERT_FALSE(chained.has_value());
    EXPECT_EQ(chained.error(), "no number");
}

TEST(ExpectedAndThen, MovesTheValueOutOfAnRvalue) {
    Expected<std::unique_ptr<int>, std::string> owned = std::make_unique<int>(7);
    // unique_ptr cannot be copied, so this compiles only if and_then on an rvalue moves the value
    // into the function.
    Number read = std::move(owned).and_then([](std::unique_ptr<int> p) -> Number { return *p; });
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, 7);
}

TEST(ExpectedAndThen, ChainsToAVoidResult) {
    int seen = 0;
    // A function returning Expected<void> ends the chain with a success that carries no value.
    Nothing done = Number(5).and_then([&](int n) -> Nothing {
        seen = n;
        return {};
    });
    EXPECT_TRUE(done.has_value());
    EXPECT_EQ(seen, 5);
}

TEST(ExpectedTransform, MapsTheValueAndKeepsTheError) {
    Expected<std::string, std::string> text =
        Number(12).transform([](int n) { return std::to_string(n); });
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "12");

    bool called = false;
    // The called flag shows that transform skips the function on an error and keeps "gone".
    Expected<std::string, std::string> none =
        Number(unexpected(std::string("gone"))).transform([&](int n) {
            called = true;
            return std::to_string(n);
        });
    EXPECT_FALSE(called);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), "gone");
}

TEST(ExpectedTransform, AVoidFunctionGivesAnExpectedOfNothing) {
    int seen = 0;
    Nothing done = Number(3).transform([&](int n) { seen = n; });
    EXPECT_TRUE(done.has_value());
    EXPECT_EQ(seen, 3);
}

TEST(ExpectedTransformError, MapsTheErrorAndKeepsTheValue) {
    // The error "four" is replaced by its length, 4, which changes the error type to int.
    Expected<int, int> length =
        Number(unexpected(std::string("four"))).transform_error([](const std::string& e) {
            return static_cast<int>(e.size());
        });
    ASSERT_FALSE(length.has_value());
    EXPECT_EQ(length.error(), 4);

    bool called = false;
    // On success the error function is not called and 9 is kept.
    Expected<int, int> kept = Number(9).transform_error([&](const std::string&) {
        called = true;
        return 0;
    });
    EXPECT_FALSE(called);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, 9);
}

TEST(ExpectedOfNothing, AndThenRunsOnlyOnSuccess) {
    int calls = 0;
    // For Expected<void> the functions take no argument; calls counts exactly one run, for the
    // success only.
    Number after = Nothing().and_then([&]() -> Number {
        ++calls;
        return 1;
    });
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, 1);

    Number skipped = Nothing(unexpected(std::string("refused"))).and_then([&]() -> Number {
        ++calls;
        return 2;
    });
    EXPECT_EQ(calls, 1);
    ASSERT_FALSE(skipped.has_value());
    EXPECT_EQ(skipped.error(), "refused");
}

TEST(ExpectedOfNothing, TransformMakesAValueOnlyOnSuccess) {
    // transform on void makes a value from nothing: 6 on success, the error "x" otherwise.
    Number made = Nothing().transform([] { return 6; });
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, 6);
    const Nothing failed = unexpected(std::string("x"));
    Number not_made = failed.transform([] { return 6; });
    ASSERT_FALSE(not_made.has_value());
    EXPECT_EQ(not_made.error(), "x");
}

TEST(ExpectedOfNothing, TransformErrorRewritesTheText) {
    // transform_error works on an rvalue and prefixes the message; a success passes through with
    // no error to map.
    Nothing failed = unexpected(std::string("disk full"));
    Nothing worded =
        std::move(failed).transform_error([](const std::string& e) { return "save: " + e; });
    ASSERT_FALSE(worded.has_value());
    EXPECT_EQ(worded.error(), "save: disk full");
    EXPECT_TRUE(
        Nothing().transform_error([](const std::string& e) { return e + "!"; }).has_value());
}

}  // namespace
}  // namespace corvane
