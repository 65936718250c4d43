/*
 * Tests how extra switches are merged into the web engine's flags. with_switches appends each
 * switch whose name, the part before any '=', is not yet given, and it leaves the given text and
 * its spacing as they are. without_engine_internal_switches removes the engine's own process-type
 * switch. apply_engine_switches does both on QTWEBENGINE_CHROMIUM_FLAGS, and calling it again
 * changes nothing more.
 */
#include "engine_switches.h"

#include <gtest/gtest.h>

namespace corvane::app::desktop {
namespace {

// One row: a label for gtest, the flags already given, the switches to add, and the merged flags
// expected.
struct MergeCase {
    const char* name;
    QByteArray given;
    QByteArrayList add;
    QByteArray want;
};

class WithSwitches : public testing::TestWithParam<MergeCase> {};

// For example, "--b=7" with {"--a", "--b=1"} skips --b=1 because the name b is already given, so
// only " --a" is appended, giving "--b=7 --a".
TEST_P(WithSwitches, AppendsOnlyTheSwitchesNotGivenYet) {
    const MergeCase& c = GetParam();
    EXPECT_EQ(with_switches(c.given, c.add), c.want);
}

// Each row's name becomes its generated test's suffix, so a failure names its case. In
// AddedTwiceAddsOnce, the first of two same-named additions wins.
INSTANTIATE_TEST_SUITE_P(
    Flags, WithSwitches,
    testing::Values(
        MergeCase{"NothingGiven", "", {"--a", "--b=1"}, "--a --b=1"},
        MergeCase{"KeepsWhatIsGiven", "--force-dark-mode", {"--a"}, "--force-dark-mode --a"},
        MergeCase{"AGivenValueWins", "--b=7", {"--a", "--b=1"}, "--b=7 --a"},
        MergeCase{"AGivenBareSwitchWins", "--b", {"--b=1"}, "--b"},
        MergeCase{"SameNameOnlyByWholeName", "--ab=1", {"--a"}, "--ab=1 --a"},
        MergeCase{"BlanksAroundTheGivenFlags", "  --x   --y ", {"--y", "--z"}, "  --x   --y --z"},
        MergeCase{"NothingToAdd", "--x", {}, "--x"},
        MergeCase{"AddedTwiceAddsOnce", "", {"--a=1", "--a=2"}, "--a=1"}),
    [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(EngineSwitches, TheEnginesOwnProcessTypeIsDroppedAndTheRestKept) {
    struct Case {
        QByteArray given;
        QByteArray want;
    };
    // Only the exact lower-case name "type" is dropped, with one or two dashes and with or without
    // a value. Longer names like --typeface and --types survive, as does --TYPE.
    for (const Case& c : {
             Case{"--type=renderer", ""},
             Case{"-type=zygote", ""},
             Case{"--type", ""},
             Case{"--no-sandbox --type=gpu-process --force-dark-mode",
                  "--no-sandbox --force-dark-mode"},
             Case{"--typeface=x --types --type-x", "--typeface=x --types --type-x"},
             Case{"--TYPE=renderer", "--TYPE=renderer"},  // the engine's names are lower case
             Case{"", ""},
         }) {
        SCOPED_TRACE(c.given.constData());
        EXPECT_EQ(without_engine_internal_switches(c.given), c.want);
    }
}

TEST(EngineSwitches, ApplyAddsThemToTheEnvironmentOnce) {
    // The variable is saved with set and unset kept apart, so that the test leaves the environment
    // exactly as it found it.
    const bool was_set = qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray saved = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--type=renderer --force-dark-mode");
    // Two calls must drop --type=renderer and still append the switches only once.
    apply_engine_switches(true);
    apply_engine_switches(true);
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"),
              with_switches("--force-dark-mode", engine_switches(true)));
    EXPECT_TRUE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains(" --disable-gpu"));
    // The given flags stay first, with the added switches after them.
    EXPECT_TRUE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").startsWith("--force-dark-mode "));
    if (was_set) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", saved);
    } else {
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    }
}

}  // namespace
}  // namespace corvane::app::desktop
