/*
 * Tests the shell's small state record: a JSON file named shell-state.json in a home directory
 * that holds the autostart_decided flag, plus the two operations that switch autostart through an
 * AutostartControl and then record the decision. Load is checked against a table of accepted and
 * rejected texts and must never rewrite the file. Save is checked for its exact bytes, file mode,
 * error texts, handling of links and cleanup of temporary files. FaultyFileSystem is used where a
 * creation mask or a failing operation is needed, and FakeAutostartControl logs each call so the
 * order of switching, saving and reading back can be asserted.
 */
#include "corvane/shell/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "corvane/test_support/faulty_file_system.h"
#include "corvane/test_support/files.h"
#include "corvane/test_support/temp_dir.h"
#include "fakes.h"

namespace corvane::shell::settings {
namespace {

using corvane::test_support::FakeAutostartControl;
using corvane::test_support::read_text;
using corvane::test_support::TempDir;
using corvane::test_support::write_text;

// The real file system, for the cases that inject no fault.
core::files::FileSystem& real_fs() {
    return core::files::posix_file_system();
}

TEST(ShellSettingsLoad, ReadsTheFlagByTheRecordRules) {
    // Each row is a case name, the file text or nullopt for no file at all, and the flag load must
    // give. In these rows true comes only from an object holding the exact key once with the
    // boolean true (other keys and surrounding white space aside) or from the one-element array
    // [true]. Every other text gives false.
    const std::vector<std::tuple<std::string, std::optional<std::string>, bool>> rows = {
        {"no file", std::nullopt, false},
        {"as written, true", "{\n  \"autostart_decided\": true\n}", true},
        {"as written, false", "{\n  \"autostart_decided\": false\n}", false},
        {"object with true and a line feed", "{\"autostart_decided\":true}\n", true},
        {"white space around", " \t\r\n{\"autostart_decided\":true} \n", true},
        {"other keys skipped", R"({"x":[1,{"y":null}],"autostart_decided":true,"z":"w"})", true},
        {"array of true", "[true]", true},
        {"empty object", "{}", false},
        {"empty array", "[]", false},
        {"only other keys", R"({"other":true})", false},
        {"key in other case", R"({"Autostart_Decided":true})", false},
        {"key twice", R"({"autostart_decided":true,"autostart_decided":true})", false},
        {"array of two", "[true,true]", false},
        {"array of a string", R"(["true"])", false},
        {"null", "null", false},
        {"bare true", "true", false},
        {"string value", R"({"autostart_decided":"true"})", false},
        {"null value", R"({"autostart_decided":null})", false},
        {"number value", R"({"autostart_decided":1})", false},
        {"trailing text", R"({"autostart_decided":true} x)", false},
        {"two objects", R"({"autostart_decided":true}{})", false},
        {"byte-order mark", "\xEF\xBB\xBF{\"autostart_decided\":true}", false},
        {"not UTF-8", "{\"autostart_decided\":true,\"x\":\"\xFF\"}", false},
        {"empty file", "", false},
    };
    // A fresh TempDir per row keeps one case's file from reaching the next.
    for (const auto& [name, text, flag] : rows) {
        SCOPED_TRACE(name);
        TempDir home;
        if (text) write_text(home.path() / "shell-state.json", *text);
        EXPECT_EQ(ShellSettings::load(home.path(), real_fs()).autostart_decided, flag);
        // Load must leave the bytes on disk untouched even when it rejects them, so a rejected
        // file is never replaced by the default.
        if (text) {
            EXPECT_EQ(read_text(home.path() / "shell-state.json"), *text) << "never rewritten";
        }
    }
}

TEST(ShellSettingsLoad, ADirectoryInPlaceOfTheFileIsTheDefault) {
    TempDir home;
    // A directory at the file's path cannot be read as text, and load treats it like a missing
    // file instead of failing.
    std::filesystem::create_directories(home.path() / "shell-state.json");
    EXPECT_FALSE(ShellSettings::load(home.path(), real_fs()).autostart_decided);
}

TEST(ShellSettingsSave, WritesTheExactBytesWithoutAFinalLineFeed) {
    TempDir home;
    ASSERT_TRUE(ShellSettings{true}.save(home.path(), real_fs()).has_value());
    EXPECT_EQ(read_text(home.path() / "shell-state.json"), "{\n  \"autostart_decided\": true\n}");
    // The 31 bytes are 1 brace, 1 line feed, 2 spaces, 19 for the quoted key, a colon, a space, 4
    // for true, 1 line feed and the closing brace; false is one letter longer, giving 32.
    EXPECT_EQ(read_text(home.path() / "shell-state.json").size(), 31u);
    ASSERT_TRUE(ShellSettings{false}.save(home.path(), real_fs()).has_value());
    EXPECT_EQ(read_text(home.path() / "shell-state.json"), "{\n  \"autostart_decided\": false\n}");
    EXPECT_EQ(read_text(home.path() / "shell-state.json").size(), 32u);
    // The second save is read back as false, so the indented layout save writes is one that load
    // accepts.
    EXPECT_TRUE(ShellSettings::load(home.path(), real_fs()) == ShellSettings{false});
}

TEST(ShellSettingsSave, ModeIsReadWriteForAllNarrowedByTheUmask) {
    TempDir home;
    test_support::FaultyFileSystem fs;
    // The mask 027 narrows the read-write-for-all mode the file is created with: 0666 & ~027 =
    // 0640, the value checked below.
    fs.set_creation_mask(027);
    const auto saved = ShellSettings{true}.save(home.path(), fs);
    ASSERT_TRUE(saved.has_value());
    struct stat info {};
    ASSERT_EQ(::stat((home.path() / "shell-state.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(ShellSettingsSave, AMissingHomeIsTheSystemErrorText) {
    TempDir home;
    const auto saved = ShellSettings{true}.save(home.path() / "missing", real_fs());
    ASSERT_FALSE(saved.has_value());
    // The error text is the system's message followed by the errno in parentheses, here 2; save
    // creates no missing home directory.
    EXPECT_EQ(saved.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "missing"));
}

TEST(ShellSettingsSave, AFailedReplaceLeavesNothingBehind) {
    TempDir home;
    // A non-empty directory where the file belongs: the rename over it fails, also for root.
    std::filesystem::create_directories(home.path() / "shell-state.json" / "occupied");
    // Save replaces the file in one step from a temporary file beside it; when that replace fails,
    // the temporary file must be removed so only the blocking directory remains.
    const auto saved = ShellSettings{true}.save(home.path(), real_fs());
    ASSERT_FALSE(saved.has_value());
    // Only the shape of the error text is checked, not which errno the failed replace gave.
    EXPECT_NE(saved.error().find("(os error "), std::string::npos) << saved.error();
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / "shell-state.json" / "occupied"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"shell-state.json"}) << "no temporary file left";
}

TEST(ShellSettingsSave, ALinkedFileStaysALinkAndItsTargetGetsTheContent) {
    TempDir home;
    TempDir elsewhere;
    write_text(elsewhere.path() / "state.json", "{}");
    ::chmod((elsewhere.path() / "state.json").c_str(), 0600);
    // The home entry is a symbolic link to a file elsewhere; save must write through it to the
    // target instead of putting a regular file in place of the link.
    std::filesystem::create_symlink(elsewhere.path() / "state.json",
                                    home.path() / "shell-state.json");
    test_support::FaultyFileSystem fs;
    // With mask 022 a newly created file would get 0644, wider than the target's 0600, so the mode
    // check below shows that save keeps the target's existing mode.
    fs.set_creation_mask(022);

    ASSERT_TRUE(ShellSettings{true}.save(home.path(), fs).has_value());
    EXPECT_TRUE(std::filesystem::is_symlink(home.path() / "shell-state.json"));
    EXPECT_EQ(read_text(elsewhere.path() / "state.json"), "{\n  \"autostart_decided\": true\n}");
    struct stat info {};
    ASSERT_EQ(::stat((elsewhere.path() / "state.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // never wider than it was (a new file gets 0644)
    EXPECT_TRUE(ShellSettings::load(home.path(), real_fs()) == ShellSettings{true});
}

TEST(ShellSettingsSave, DeletesLeftoversOfKilledSaves) {
    TempDir home;
    // A name of the form .shell-state.json.tmp-<number>-<number> is what a save stopped midway
    // leaves behind. The credential's leftover has the same shape for another file and must
    // survive this save.
    write_text(home.path() / ".shell-state.json.tmp-31337-0", "{\"autostart_decided\":false}");
    write_text(home.path() / ".credential.json.tmp-31337-0", "not ours to clear here");
    ASSERT_TRUE(ShellSettings{true}.save(home.path(), real_fs()).has_value());
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{".credential.json.tmp-31337-0", "shell-state.json"}));
}

TEST(ShellSettingsLoad, AFileOverOneMebibyteIsTheDefaultAndLeftAlone) {
    TempDir home;
    std::string huge = "{\"autostart_decided\": true}";
    // Pads with spaces to (1 << 20) + 1 = 1048577 bytes, one over a mebibyte. The text is still
    // valid JSON, so only its size makes load return the default.
    huge.append((1 << 20) + 1 - huge.size(), ' ');
    write_text(home.path() / "shell-state.json", huge);
    EXPECT_TRUE(ShellSettings::load(home.path(), real_fs()) == ShellSettings{false});
    EXPECT_EQ(read_text(home.path() / "shell-state.json"), huge);
}

TEST(ShellSettings, FileSystemFailuresReachTheCaller) {
    TempDir home;
    write_text(home.path() / "shell-state.json", "{\"autostart_decided\": true}");
    test_support::FaultyFileSystem fs;
    // With reads failing with EACCES, load returns the default; the failing Replace below instead
    // reaches the caller as text carrying errno 28.
    fs.fail(test_support::FaultyFileSystem::Op::Read, EACCES);
    EXPECT_TRUE(ShellSettings::load(home.path(), fs) == ShellSettings{false});
    fs.fail(test_support::FaultyFileSystem::Op::Replace, ENOSPC);
    const auto saved = ShellSettings{false}.save(home.path(), fs);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "No space left on device (os error 28)");
    // The failed replace left the earlier file exactly as it was.
    EXPECT_EQ(read_text(home.path() / "shell-state.json"), "{\"autostart_decided\": true}");
}

TEST(AutostartInitText, NamesTheOutcome) {
    // text() gives the outcome's name, with the reported autostart state in parentheses for
    // LeftAsIs.
    EXPECT_EQ(AutostartInit::enabled_on_first_run().text(), "EnabledOnFirstRun");
    EXPECT_EQ(AutostartInit::left_as_is(true).text(), "LeftAsIs(true)");
    EXPECT_EQ(AutostartInit::left_as_is(false).text(), "LeftAsIs(false)");
}

TEST(InitAutostart, FirstRunSwitchesOnAndRecordsTheDecision) {
    TempDir home;
    FakeAutostartControl control;
    ShellSettings settings = ShellSettings::load(home.path(), real_fs());
    // With no file the loaded flag is false, so init_autostart takes the first-run path: it
    // switches autostart on, sets the flag and saves it.
    const auto outcome = init_autostart(control, settings, home.path(), real_fs());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, AutostartInit::enabled_on_first_run());
    EXPECT_EQ(control.calls, std::vector<std::string>{"set(true)"});
    EXPECT_TRUE(control.enabled);
    EXPECT_EQ(read_text(home.path() / "shell-state.json"), "{\n  \"autostart_decided\": true\n}");
}

TEST(InitAutostart, DecidedBeforeOnlyReportsTheState) {
    TempDir home;
    write_text(home.path() / "shell-state.json", "{\"autostart_decided\":true}");
    FakeAutostartControl control;  // the user switched it off earlier
    ShellSettings settings = ShellSettings::load(home.path(), real_fs());
    const auto outcome = init_autostart(control, settings, home.path(), real_fs());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, AutostartInit::left_as_is(false));
    // Once the decision is recorded, the control is only queried, never set, and the file keeps
    // its original compact text.
    EXPECT_EQ(control.calls, std::vector<std::string>{"is_enabled"});
    EXPECT_EQ(read_text(home.path() / "shell-state.json"), "{\"autostart_decided\":true}");

    // A failing query is returned unchanged as the error text.
    control.fail_is_enabled = "cannot read entry";
    const auto failed = init_autostart(control, settings, home.path(), real_fs());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "cannot read entry");
}

TEST(InitAutostart, AFailedSwitchChangesNothingSoTheNextStartTriesAgain) {
    TempDir home;
    FakeAutostartControl control;
    control.fail_set = "launch agent refused";
    ShellSettings settings;
    // A default ShellSettings has the flag false, so this call takes the first-run path.
    const auto failed = init_autostart(control, settings, home.path(), real_fs());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "launch agent refused");
    // The flag is set only after the switch succeeds, so a refused switch leaves memory and disk
    // undecided and the next call tries again.
    EXPECT_FALSE(settings.autostart_decided);
    EXPECT_FALSE(std::filesystem::exists(home.path() / "shell-state.json"));

    control.fail_set.reset();
    EXPECT_TRUE(init_autostart(control, settings, home.path(), real_fs()).has_value());
    EXPECT_TRUE(control.enabled);
}

TEST(InitAutostart, AMissingHomeKeepsTheSwitchAndTheFlagInMemory) {
    TempDir home;
    FakeAutostartControl control;
    ShellSettings settings;
    // Here the switch succeeds and the save then fails: the save's error is returned, yet the flag
    // stays set in memory and autostart stays on.
    const auto failed = init_autostart(control, settings, home.path() / "missing", real_fs());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
    EXPECT_TRUE(control.enabled);
    EXPECT_TRUE(settings.autostart_decided);
}

TEST(SetAutostart, ReportsTheStateReadBackNotTheRequest) {
    TempDir home;
    FakeAutostartControl control;
    control.enabled = true;
    control.report = true;  // the system keeps it on whatever was asked
    ShellSettings settings;
    // set_autostart switches to the requested state, saves the decided flag, then reads the state
    // back and returns that reading. The true here therefore comes from report, not from the false
    // that was requested.
    const auto result = set_autostart(control, settings, home.path(), false, real_fs());
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
    EXPECT_EQ(control.calls, (std::vector<std::string>{"set(false)", "is_enabled"}));
    EXPECT_EQ(read_text(home.path() / "shell-state.json"), "{\n  \"autostart_decided\": true\n}");
}

TEST(SetAutostart, FailuresAtEachStep) {
    {
        TempDir home;
        FakeAutostartControl control;
        control.fail_set = "refused";
        ShellSettings settings;
        // A refused switch returns before anything is recorded.
        const auto result = set_autostart(control, settings, home.path(), true, real_fs());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "refused");
        EXPECT_FALSE(settings.autostart_decided);
        EXPECT_FALSE(std::filesystem::exists(home.path() / "shell-state.json"));
    }
    {
        TempDir home;
        FakeAutostartControl control;
        ShellSettings settings;
        // A failing save ends the call before the read-back, so only set(true) appears in the
        // calls.
        const auto result =
            set_autostart(control, settings, home.path() / "missing", true, real_fs());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
        EXPECT_TRUE(settings.autostart_decided);
        EXPECT_TRUE(control.enabled);
        EXPECT_EQ(control.calls, std::vector<std::string>{"set(true)"});
    }
    {
        TempDir home;
        FakeAutostartControl control;
        // The read-back fails after the save, so the file already holds the decided flag even
        // though the call returns an error.
        control.fail_is_enabled = "cannot read entry";
        ShellSettings settings;
        const auto result = set_autostart(control, settings, home.path(), false, real_fs());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "cannot read entry");
        EXPECT_EQ(read_text(home.path() / "shell-state.json"),
                  "{\n  \"autostart_decided\": true\n}");
    }
}

}  // namespace
}  // namespace corvane::shell::settings
