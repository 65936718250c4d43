/*
 * Table tests for the configuration readers home_dir, configured_port, device_name and
 * read_manifest. Each row pairs an environment built by fake_env, or the contents of a manifest
 * file, with the expected result, and SCOPED_TRACE tags any failure with its row. The tables fix
 * which variable wins, which bad inputs count as unset, and that every manifest failure gives an
 * empty optional.
 */
#include "corvane/shell/runtime/config.h"

#include <gtest/gtest.h>

#include "corvane/test_support/fake_env.h"
#include "corvane/test_support/files.h"
#include "corvane/test_support/temp_dir.h"
#include "test_runtime.h"

namespace corvane::shell::runtime {
namespace {

using corvane::test_support::fake_env;
using corvane::test_support::kNewerManifest;
using corvane::test_support::TempDir;
using corvane::test_support::write_text;
using Vars = std::map<std::string, std::string>;

// A plain prefix followed by bytes that are not valid UTF-8; rows use it to show that such a
// variable counts as unset.
const std::string kInvalidUtf8 = "/tmp/\xFF\xFE";

TEST(HomeDir, FollowsTheEnvironment) {
    // Precedence shown by the rows: CORVANE_HOME is used as given, even when empty or relative;
    // otherwise LOCALAPPDATA, then HOME, joined with corvane; with nothing set the result is
    // ./corvane.
    const std::vector<std::tuple<std::string, Vars, std::string>> rows = {
        {"CORVANE_HOME unchanged", {{"CORVANE_HOME", "/tmp/x"}, {"HOME", "/Users/x"}}, "/tmp/x"},
        {"CORVANE_HOME empty gives the empty path",
         {{"CORVANE_HOME", ""}, {"HOME", "/Users/x"}},
         ""},
        {"CORVANE_HOME relative", {{"CORVANE_HOME", "rel/dir/"}}, "rel/dir/"},
        {"CORVANE_HOME not UTF-8 counts as unset",
         {{"CORVANE_HOME", kInvalidUtf8}, {"HOME", "/Users/x"}},
         "/Users/x/corvane"},
        {"HOME", {{"HOME", "/Users/x"}}, "/Users/x/corvane"},
        {"HOME with trailing separator", {{"HOME", "/Users/x/"}}, "/Users/x/corvane"},
        {"LOCALAPPDATA wins over HOME",
         {{"LOCALAPPDATA", "/l"}, {"HOME", "/Users/x"}},
         "/l/corvane"},
        {"LOCALAPPDATA not UTF-8 falls to HOME",
         {{"LOCALAPPDATA", kInvalidUtf8}, {"HOME", "/h"}},
         "/h/corvane"},
        {"empty base", {{"HOME", ""}}, "corvane"},
        {"nothing set", {}, "./corvane"},
    };
    for (const auto& [name, vars, expected] : rows) {
        SCOPED_TRACE(name);
        // The comparison is on strings, so a trailing separator such as the one in rel/dir/ must
        // come back unchanged.
        EXPECT_EQ(home_dir(fake_env(vars)).string(), expected);
    }
}

TEST(ConfiguredPort, AcceptsOnlyAnOptionalPlusAndDigitsUpTo65535) {
    // Only one optional plus followed by decimal digits passes, with any number of leading zeros.
    // Values above 65535, minus signs, spaces or other bytes fall back to kDefaultPort. 0 is
    // accepted as itself.
    const std::vector<std::pair<std::optional<std::string>, std::uint16_t>> rows = {
        {"8080", 8080},
        {"+8080", 8080},
        {"08080", 8080},
        {"0000000000008080", 8080},
        {"0", 0},
        {"65535", 65535},
        {"65536", kDefaultPort},
        {"99999999999999999999", kDefaultPort},
        {"-1", kDefaultPort},
        {"", kDefaultPort},
        {"+", kDefaultPort},
        {"++80", kDefaultPort},
        {" 8080", kDefaultPort},
        {"8080 ", kDefaultPort},
        {"80a", kDefaultPort},
        {"\xEF\xBC\x98", kDefaultPort},
        {"8080\xFF", kDefaultPort},
        {std::nullopt, kDefaultPort},
    };
    for (const auto& [value, port] : rows) {
        SCOPED_TRACE(value.value_or("(unset)"));
        Vars vars;
        // An absent optional leaves the variable out entirely, which is why the unset row differs
        // from the empty-string row.
        if (value) vars["CORVANE_PORT"] = *value;
        EXPECT_EQ(configured_port(fake_env(vars)), port);
    }
}

TEST(DeviceName, ComputerNameThenHostNameThenFixedText) {
    // COMPUTERNAME wins whenever it is set, even when empty. HOSTNAME applies only when
    // COMPUTERNAME is unset or not UTF-8, and after that comes the fixed unknown-device.
    const std::vector<std::pair<Vars, std::string>> rows = {
        {{{"COMPUTERNAME", "DESKTOP-1"}, {"HOSTNAME", "mac.local"}}, "DESKTOP-1"},
        {{{"HOSTNAME", "mac.local"}}, "mac.local"},
        {{{"COMPUTERNAME", ""}, {"HOSTNAME", "mac.local"}}, ""},
        {{{"COMPUTERNAME", kInvalidUtf8}, {"HOSTNAME", "mac.local"}}, "mac.local"},
        {{}, "unknown-device"},
    };
    for (const auto& [vars, name] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(device_name(fake_env(vars)), name);
    }
}

TEST(ReadManifest, AbsentForEveryFailure) {
    // One row per kind of failure: no file, bytes that are not UTF-8, JSON lacking the manifest
    // fields, and a valid manifest preceded by a byte-order mark, which is not skipped.
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
        {"missing", std::nullopt},
        {"not UTF-8", R"({"version":"1.2.3","min_supported_version":"0.1.0","platforms":{},"x":")"
                      "\xFF\"}"},
        {"not a manifest", R"({"version":"1.2.3"})"},
        {"byte-order mark", "\xEF\xBB\xBF" + std::string(kNewerManifest)},
    };
    for (const auto& [name, text] : rows) {
        SCOPED_TRACE(name);
        TempDir home;
        // The missing row writes nothing, so there is no file to read.
        if (text) write_text(home.path() / "release" / "latest.json", *text);
        EXPECT_EQ(read_manifest(home.path(), core::files::posix_file_system()), std::nullopt);
    }
    // A fresh home for the control case, showing that the same path gives a manifest once the file
    // is well formed.
    TempDir home;
    write_text(home.path() / "release" / "latest.json", kNewerManifest);
    const auto manifest = read_manifest(home.path(), core::files::posix_file_system());
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->version, "1.2.3");
}

}  // namespace
}  // namespace corvane::shell::runtime
