/*
 * Tests StatusView, the record the status read reports, by checking its two JSON forms: to_json
 * keeps the fields in declaration order, while to_json_value and append_sorted_json give the keys
 * sorted. reference_texts builds both forms with nlohmann's JSON writer. The table test compares
 * the record's own writer against it byte for byte over awkward texts and extreme integers. Other
 * tests cover the wire code for each update verdict and how status_view follows the last update
 * check.
 */
#include "corvane/shell/runtime/status.h"

#include <gtest/gtest.h>

#include <limits>

#include "corvane/shell/runtime/operations.h"
#include "test_runtime.h"

namespace corvane::shell::runtime {
namespace {

using core::update::Manifest;
using core::update::UpdateVerdict;
using corvane::test_support::kFreshOrdered;
using corvane::test_support::kFreshSorted;
using corvane::test_support::TestRuntime;

TEST(StatusView, FreshRuntimeInBothForms) {
    TestRuntime runtime;
    const StatusView status = status_view(runtime.state());
    EXPECT_EQ(status.to_json(), kFreshOrdered);
    // nlohmann::json keeps its keys sorted, so kFreshSorted holds the same content as
    // kFreshOrdered in the other key order.
    EXPECT_EQ(status.to_json_value().dump(), kFreshSorted);
}

TEST(StatusView, EscapesTextsAndWritesIntegersPlainly) {
    StatusView status{"0.2.0", true, "a\"b\\c\n\xC3\xA9", "123456", -42, true, "ahead"};
    EXPECT_EQ(
        status.to_json(),
        R"({"version":"0.2.0","paired":true,"link_id":"a\"b\\c\n)"
        "\xC3\xA9"
        R"(","pending_code":"123456","pending_expires_at":-42,"session_active":true,"update_verdict":"ahead"})");
    EXPECT_EQ(
        status.to_json_value().dump(),
        R"({"link_id":"a\"b\\c\n)"
        "\xC3\xA9"
        R"(","paired":true,"pending_code":"123456","pending_expires_at":-42,"session_active":true,"update_verdict":"ahead","version":"0.2.0"})");
    status.pending_expires_at = 1700000000;
    EXPECT_NE(status.to_json().find(R"("pending_expires_at":1700000000,)"), std::string::npos);
}

// Both text forms as a general JSON writer gives them, keys in the two orders: the reference the
// record's own writer must match byte for byte.
std::pair<std::string, std::string> reference_texts(const StatusView& s) {
    // A missing optional becomes JSON null, so link_id, pending_code and pending_expires_at show
    // null when absent.
    auto optional = [](const auto& value) {
        return value ? nlohmann::json(*value) : nlohmann::json();
    };
    const std::vector<std::pair<std::string, nlohmann::json>> fields = {
        {"version", s.version},
        {"paired", s.paired},
        {"link_id", optional(s.link_id)},
        {"pending_code", optional(s.pending_code)},
        {"pending_expires_at", optional(s.pending_expires_at)},
        {"session_active", s.session_active},
        {"update_verdict", s.update_verdict},
    };
    // ordered_json keeps insertion order and json sorts its keys, so filling both from one list
    // yields the two orders the record must produce.
    nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
    nlohmann::json sorted = nlohmann::json::object();
    for (const auto& [key, value] : fields) {
        ordered[key] = value;
        sorted[key] = value;
    }
    // The replace handler makes dump substitute the replacement character for invalid UTF-8
    // instead of throwing, which the byte-level texts below rely on.
    const auto replace = nlohmann::json::error_handler_t::replace;
    return {ordered.dump(-1, ' ', false, replace), sorted.dump(-1, ' ', false, replace)};
}

TEST(StatusView, BothFormsMatchTheGeneralJsonWriterForEveryTextAndNumber) {
    const std::vector<std::string> texts = {
        "",
        "0.2.0",
        "plain words",
        "quote \" and backslash \\",
        "say \"hi\"",
        "back\\slash",
        "\b\f\n\r\t",
        std::string("nul \0 inside", 12),
        "\x01\x1F",
        "del \x7F",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
        "bad \xFF byte",
        "cut \xC3",
        "\xED\xA0\x80 surrogate",
        "</script>",
    };
    // nullopt exercises the null path, and the two int64 limits test the widest signed values,
    // including the minimum, which has no positive counterpart.
    const std::vector<std::optional<std::int64_t>> numbers = {
        std::nullopt,
        0,
        -1,
        1700000000,
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
    };
    for (const std::string& text : texts) {
        for (const auto& number : numbers) {
            SCOPED_TRACE(testing::PrintToString(text) + " " +
                         (number ? std::to_string(*number) : std::string("null")));
            // The same text fills version, link_id and update_verdict. paired and session_active
            // take opposite values from whether the text is empty, and pending_code stays null.
            const StatusView status{text,   !text.empty(), text, std::nullopt,
                                    number, text.empty(),  text};
            const auto [ordered, sorted] = reference_texts(status);
            EXPECT_EQ(status.to_json(), ordered);
            // The non-empty prefix shows that append_sorted_json adds after existing content
            // instead of replacing it.
            std::string appended = "prefix";
            status.append_sorted_json(appended);
            EXPECT_EQ(appended, "prefix" + sorted);
            EXPECT_EQ(status.to_json_value().dump(-1, ' ', false,
                                                  nlohmann::json::error_handler_t::replace),
                      sorted);
        }
    }
}

TEST(VerdictCode, OneWireCodePerVerdict) {
    const std::vector<std::pair<std::optional<UpdateVerdict>, std::string>> rows = {
        {std::nullopt, "not_checked"},
        {UpdateVerdict::Forced{"0.3.0"}, "forced"},
        {UpdateVerdict::Available{"0.3.0"}, "available"},
        {UpdateVerdict::UpToDate{}, "up_to_date"},
        {UpdateVerdict::Ahead{}, "ahead"},
    };
    for (const auto& [verdict, code] : rows) {
        SCOPED_TRACE(code);
        EXPECT_EQ(verdict_code(verdict), code);
    }
}

TEST(StatusView, ShowsTheLastCheckAndItsClearing) {
    TestRuntime runtime;
    Manifest manifest;
    manifest.version = "0.3.0";
    manifest.min_supported_version = "0.1.0";
    runtime.state().lock()->update.check(manifest);
    EXPECT_EQ(status_view(runtime.state()).update_verdict, "available");
    // A second check with the version "0.3" leaves no verdict in place, so the status falls back
    // to "not_checked" instead of keeping "available".
    manifest.version = "0.3";
    runtime.state().lock()->update.check(manifest);
    EXPECT_EQ(status_view(runtime.state()).update_verdict, "not_checked");
}

}  // namespace
}  // namespace corvane::shell::runtime
