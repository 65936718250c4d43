/*
 * Unit tests for the update checker: parsing of three-part version texts, their numeric ordering,
 * the verdict a running version gets from a manifest, the debug text of verdicts, UpdateManager's
 * record of its checks, and Manifest::from_json. The helper manifest builds a manifest with only
 * its two version fields set, and both the verdict table and the manager test use it. Most tests
 * are tables whose rows carry an input and its exact expected result, and SCOPED_TRACE names the
 * row that fails.
 */
#include "corvane/core/update.h"

#include <gtest/gtest.h>

namespace corvane::core::update {
namespace {

// The largest std::uint64_t value, 2^64 - 1. A version part may reach it exactly, and the table
// expects the next number up to be refused rather than wrap.
constexpr std::uint64_t kMax = 18446744073709551615ULL;

// The rows fix the grammar: exactly three dot-separated parts made of ASCII digits, each with at
// most one leading plus and any number of leading zeros, so "01.002.000" reads as 1.2.0. White
// space is trimmed only at the two ends, so "1. 2.3" fails. A full-width digit, a zero-width space
// or a lone stray byte counts as neither white space nor a digit.
TEST(ParseVersion, Table) {
    const struct {
        std::string text;
        std::optional<Version> expected;
    } rows[] = {
        {"1.2.3", Version{1, 2, 3}},
        {" 1.2.3\n", Version{1, 2, 3}},
        {"+1.+2.+3", Version{1, 2, 3}},
        {"01.002.000", Version{1, 2, 0}},
        {"0.0.18446744073709551615", Version{0, 0, kMax}},
        {"18446744073709551615.18446744073709551615.18446744073709551615",
         Version{kMax, kMax, kMax}},
        {"0.0.18446744073709551616", std::nullopt},
        {"0.0.99999999999999999999", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.3.", std::nullopt},
        {".1.2.3", std::nullopt},
        {"1..3", std::nullopt},
        {"v1.2.3", std::nullopt},
        {"1.2.3-beta", std::nullopt},
        {"1.2.3+build", std::nullopt},
        {"-1.2.3", std::nullopt},
        {"++1.2.3", std::nullopt},
        {"+.2.3", std::nullopt},
        {"1. 2.3", std::nullopt},
        {"1.2 .3", std::nullopt},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
        {"\xE3\x80\x80", std::nullopt},
        // Every White_Space character is trimmed at either end.
        {"\t\n\v\f\r 1.2.3", Version{1, 2, 3}},
        {"\xC2\x85\xC2\xA0\xE1\x9A\x80"
         "1.2.3\xE2\x80\x80\xE2\x80\x8A",
         Version{1, 2, 3}},
        {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80"
         "4.5.6\xE3\x80\x80\xE2\x80\xA8",
         Version{4, 5, 6}},
        // ...and nothing else: zero-width space and BOM are not white space, nor inner white space.
        {"\xE2\x80\x8B"
         "1.2.3",
         std::nullopt},
        {"\xEF\xBB\xBF"
         "1.2.3",
         std::nullopt},
        {"1.2.3\xE2\x80\x8B", std::nullopt},
        {"1.\xC2\xA0"
         "2.3",
         std::nullopt},
        {"1.2.3\xFF", std::nullopt},
        {"\xC2"
         "1.2.3",
         std::nullopt},
        {"\xEF\xBC\x91.2.3", std::nullopt},  // full-width digit
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_version(row.text), row.expected);
    }
}

// Each part is compared as an integer, so 0.9.0 sorts below 0.10.0 even though '9' comes after '1'
// as text.
TEST(Version, ComparesNumerically) {
    EXPECT_LT(*parse_version("0.9.0"), *parse_version("0.10.0"));
    EXPECT_LT(*parse_version("0.99.99"), *parse_version("1.0.0"));
    EXPECT_LT(*parse_version("1.2.3"), *parse_version("1.2.18446744073709551615"));
}

// Every other field keeps its default. The minimal and array-form manifests in ManifestFromJson
// compare equal to this one, so a missing notes, pub_date or rollback reads back as that default.
Manifest manifest(std::string version, std::string minimum) {
    Manifest m;
    m.version = std::move(version);
    m.min_supported_version = std::move(minimum);
    return m;
}

// The rows give these rules. Any version that does not parse gives no verdict. A minimum above the
// running 0.2.0 gives Forced, even when the latest is lower (0.1.0 with minimum 0.3.0). Otherwise
// a higher latest gives Available, an equal one UpToDate and a lower one Ahead. Forced and
// Available keep the manifest's text untrimmed, so " 0.3.0 " keeps its blanks.
TEST(Verdict, TableForRunningVersion020) {
    const struct {
        const char* version;
        const char* minimum;
        std::optional<UpdateVerdict> expected;
    } rows[] = {
        {"0.2.0", "0.1.0", UpdateVerdict::UpToDate{}},
        {"0.3.0", "0.1.0", UpdateVerdict::Available{"0.3.0"}},
        {"0.10.0", "0.1.0", UpdateVerdict::Available{"0.10.0"}},
        {"0.3.0", "0.3.0", UpdateVerdict::Forced{"0.3.0"}},
        {"0.2.0", "0.2.0", UpdateVerdict::UpToDate{}},
        {"0.1.0", "0.3.0", UpdateVerdict::Forced{"0.1.0"}},
        {"0.1.9", "0.1.0", UpdateVerdict::Ahead{}},
        {"0.3", "0.1.0", std::nullopt},
        {"0.3.0", "0.1", std::nullopt},
        {" 0.3.0 ", "0.1.0", UpdateVerdict::Available{" 0.3.0 "}},  // `to` keeps the text as given
        {"+00.3.0", "0.1.0", UpdateVerdict::Available{"+00.3.0"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.version) + " / " + row.minimum);
        EXPECT_EQ(verdict("0.2.0", manifest(row.version, row.minimum)), row.expected);
    }
    // The running version must parse too. With "0.2" there is no verdict, even against manifests
    // that would otherwise give Available or UpToDate.
    EXPECT_EQ(verdict("0.2", manifest("0.3.0", "0.1.0")), std::nullopt);
    EXPECT_EQ(verdict("0.2", manifest("0.2.0", "0.1.0")), std::nullopt);
}

TEST(VerdictDebugText, EscapesWhiteSpaceAsListed) {
    const struct {
        UpdateVerdict verdict;
        const char* text;
    } rows[] = {
        {UpdateVerdict::UpToDate{}, "UpToDate"},
        {UpdateVerdict::Ahead{}, "Ahead"},
        {UpdateVerdict::Available{"1.2.3"}, R"(Available { to: "1.2.3" })"},
        {UpdateVerdict::Forced{"0.3.0"}, R"(Forced { to: "0.3.0" })"},
        {UpdateVerdict::Available{" 0.3.0 "}, R"(Available { to: " 0.3.0 " })"},
        {UpdateVerdict::Available{"0.3.0\n"}, R"(Available { to: "0.3.0\n" })"},
        {UpdateVerdict::Available{"\t\r0.3.0"}, R"(Available { to: "\t\r0.3.0" })"},
        {UpdateVerdict::Forced{"\v\f0.3.0\xC2\x85"}, R"(Forced { to: "\u{b}\u{c}0.3.0\u{85}" })"},
        {UpdateVerdict::Available{"\xC2\xA0"
                                  "0.3.0\xE3\x80\x80"},
         R"(Available { to: "\u{a0}0.3.0\u{3000}" })"},
        {UpdateVerdict::Available{
             "\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F"
             "1.2.3"},
         R"(Available { to: "\u{1680}\u{2000}\u{200a}\u{2028}\u{2029}\u{202f}\u{205f}1.2.3" })"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(debug_text(row.verdict), row.text);
    }
    EXPECT_EQ(debug_text(std::optional<UpdateVerdict>()), "None");
    EXPECT_EQ(debug_text(std::optional<UpdateVerdict>(UpdateVerdict::Ahead{})), "Some(Ahead)");
    EXPECT_EQ(debug_text(std::optional<UpdateVerdict>(UpdateVerdict::Forced{"1.0.0"})),
              R"(Some(Forced { to: "1.0.0" }))");
}

// check stores its result in last_verdict, and when the manifest does not parse it overwrites that
// field with nothing. update_forced follows the last verdict that exists: Forced sets it, a later
// Available clears it, and no verdict leaves it alone. Each verdict appends update_check: plus its
// debug text to check_log, even when it repeats the previous one. No verdict adds nothing.
TEST(UpdateManager, RecordsVerdictsAndLogsThem) {
    UpdateManager manager("0.2.0", "darwin-universal");
    EXPECT_EQ(manager.current_version, "0.2.0");
    EXPECT_EQ(manager.platform, "darwin-universal");
    EXPECT_EQ(manager.last_verdict, std::nullopt);
    EXPECT_FALSE(manager.update_forced);

    EXPECT_EQ(manager.check(manifest("0.3.0", "0.3.0")),
              UpdateVerdict(UpdateVerdict::Forced{"0.3.0"}));
    EXPECT_EQ(manager.last_verdict, UpdateVerdict(UpdateVerdict::Forced{"0.3.0"}));
    EXPECT_TRUE(manager.update_forced);
    EXPECT_EQ(manager.check_log,
              (std::vector<std::string>{R"(update_check:Forced { to: "0.3.0" })"}));

    // No verdict: the last one is dropped, the flag and the log stay.
    EXPECT_EQ(manager.check(manifest("0.3", "0.1.0")), std::nullopt);
    EXPECT_EQ(manager.last_verdict, std::nullopt);
    EXPECT_TRUE(manager.update_forced);
    EXPECT_EQ(manager.check_log.size(), 1U);

    EXPECT_EQ(manager.check(manifest("0.3.0\n", "0.1.0")),
              UpdateVerdict(UpdateVerdict::Available{"0.3.0\n"}));
    EXPECT_EQ(manager.check(manifest("0.3.0\n", "0.1.0")),
              UpdateVerdict(UpdateVerdict::Available{"0.3.0\n"}));
    EXPECT_FALSE(manager.update_forced);
    ASSERT_EQ(manager.check_log.size(), 3U);
    EXPECT_EQ(manager.check_log[1], R"(update_check:Available { to: "0.3.0\n" })");
    EXPECT_EQ(manager.check_log[2], manager.check_log[1]);
}

// Every field is read. A platform entry may be an object or a [url, signature] array whose
// signature may be null. The second z entry replaces the first. The array form puts the version
// first and the minimum fourth, and JSON escapes such as \n in strings are decoded.
TEST(ManifestFromJson, ReadsEveryField) {
    auto m = Manifest::from_json(R"({
        "version": "1.2.3", "notes": "n", "pub_date": "today", "min_supported_version": "1.0.0",
        "platforms": {"z": {"url": "u1"}, "darwin-universal": {"url": "u2", "signature": "s"},
                      "a": ["u3", null], "z": ["u4"]},
        "rollback": {"version": "1.1.0", "platforms": {"p": {"url": "r", "signature": null}}}
    })");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, "1.2.3");
    EXPECT_EQ(m->notes, "n");
    EXPECT_EQ(m->pub_date, "today");
    EXPECT_EQ(m->min_supported_version, "1.0.0");
    EXPECT_EQ(m->platforms,
              (Platforms{{"a", {"u3", std::nullopt}},
                         {"darwin-universal", {"u2", "s"}},
                         {"z", {"u4", std::nullopt}}}));  // a repeated key keeps its last entry
    ASSERT_TRUE(m->rollback);
    EXPECT_EQ(*m->rollback, (Rollback{"1.1.0", Platforms{{"p", {"r", std::nullopt}}}}));

    auto minimal = Manifest::from_json(
        R"({"version":"0.3.0","min_supported_version":"0.1.0","platforms":{}})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(*minimal, manifest("0.3.0", "0.1.0"));

    auto array = Manifest::from_json(R"(["0.3.0","","","0.1.0",{}])");
    ASSERT_TRUE(array);
    EXPECT_EQ(*array, manifest("0.3.0", "0.1.0"));

    auto escaped = Manifest::from_json(
        R"({"version":"0.3.0\n","min_supported_version":"0.1.0","platforms":{}})");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->version, "0.3.0\n");
}

// Unknown keys are skipped, but names match case-sensitively, so "Version" alone leaves version
// missing. notes and pub_date must be strings when present, while rollback may be null. Repeating
// a top-level key, or a key inside a platform entry or rollback, is refused, unlike repeated
// platform names. Only white space may follow the value. A leading byte-order mark, a bare null or
// a bare string is refused.
TEST(ManifestFromJson, AcceptsAndRefuses) {
    const std::string base = R"("version":"0.3.0","min_supported_version":"0.1.0","platforms":{})";
    const struct {
        std::string text;
        bool ok;
    } rows[] = {
        {"{" + base + "}", true},
        {"{" + base + R"(,"extra":[1,{"x":null}])" + "}", true},
        {"{" + base + R"(,"Version":"9.9.9")" + "}", true},
        {R"({"Version":"0.3.0","min_supported_version":"0.1.0","platforms":{}})", false},
        {"{" + base + R"(,"notes":null)" + "}", false},
        {"{" + base + R"(,"pub_date":1)" + "}", false},
        {"{" + base + R"(,"rollback":null)" + "}", true},
        {"{" + base + R"(,"rollback":{"version":"0.1.0","platforms":{}})" + "}", true},
        {"{" + base + R"(,"rollback":["0.1.0",{}])" + "}", true},
        {"{" + base + R"(,"rollback":["0.1.0"])" + "}", false},
        {"{" + base + R"(,"rollback":{"version":"0.1.0"})" + "}", false},
        {"{" + base + R"(,"rollback":{"version":"0.1.0","platforms":{},"version":"0.1.0"})" + "}",
         false},
        {"{" + base + R"(,"version":"0.3.0")" + "}", false},
        {"{" + base + R"(,"rollback":null,"rollback":null)" + "}", false},
        {R"({"version":"0.3.0","min_supported_version":"0.1.0"})", false},
        {R"({"version":"0.3.0","min_supported_version":"0.1.0","platforms":null})", false},
        {R"({"version":"0.3.0","min_supported_version":"0.1.0","platforms":[]})", false},
        {R"({"version":"0.3.0","min_supported_version":"0.1.0","platforms":"x"})", false},
        {R"({"version":3,"min_supported_version":"0.1.0","platforms":{}})", false},
        {R"({"min_supported_version":"0.1.0","platforms":{}})", false},
        {R"({"version":"0.3.0","platforms":{}})", false},
        // Platform entries: url required, signature optional or null, one or two array elements.
        {R"({"version":"0.3.0","min_supported_version":"0.1.0","platforms":{"p":{"url":"u"}}})",
         true},
        {R"({"version":"0.3.0","min_supported_version":"0.1.0","platforms":{"p":{"url":"u","signature":null}}})",
         true},
        {R"({"version":"0.3.0","min_supported_version":"0.1.0","platforms":{"p":["u"]}})", true},
        {R"({"version":"0.3.0","min_supported_version":"0.1.0","platforms":{"p":{"signature":"s"}}})",
         false},
        {R"({"version":"0.3.0","min_supported_version":"0.1.0","platforms":{"p":[]}})", false},
        {R"({"version":"0.3.0","min_supported_version":"0.1.0","platforms":{"p":["u","s","x"]}})",
         false},
        {R"({"version":"0.3.0","min_supported_version":"0.1.0","platforms":{"p":{"url":"u","url":"u"}}})",
         false},
        {R"({"version":"0.3.0","min_supported_version":"0.1.0","platforms":{"p":{"url":"u","signature":1}}})",
         false},
        // Array form of the manifest: five or six elements.
        {R"(["0.3.0","","","0.1.0",{}])", true},
        {R"(["0.3.0","n","d","0.1.0",{},null])", true},
        {R"(["0.3.0","n","d","0.1.0",{},["0.1.0",{}]])", true},
        {R"(["0.3.0","","","0.1.0"])", false},
        {R"(["0.3.0","","","0.1.0",{},null,null])", false},
        {R"(["0.3.0",null,"","0.1.0",{}])", false},
        // Text around the value.
        {"{" + base + "} \n\t\r", true},
        {"{" + base + "}x", false},
        {"{" + base + "},", false},
        {"\xEF\xBB\xBF{" + base + "}", false},
        {"", false},
        {"null", false},
        {"\"0.3.0\"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto m = Manifest::from_json(row.text);
        // On a refusal the error text is printed with the failure, which shows why a row expected
        // to pass did not.
        EXPECT_EQ(m.has_value(), row.ok) << (m ? "" : m.error());
    }
}

}  // namespace
}  // namespace corvane::core::update
