/*
 * Tests how the program registers itself to start at login. Free functions are checked by table
 * rows: quoting an Exec argument, choosing the autostart folder and finding the home. The
 * AutostartWriter fixture runs each shared test once per Writer through INSTANTIATE_TEST_SUITE_P.
 * A Writer bundles a factory for an EntryFileAutostart with the entry path and contents the test
 * expects, so one body checks both the launch-agent plist and the XDG desktop entry. Tests that
 * need a specific constructor, a FaultyFileSystem, a umask or awkward paths build
 * EntryFileAutostart directly in temporary folders.
 */
#include "corvane/app/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/app/user_home.h"
#include "corvane/test_support/fake_env.h"
#include "corvane/test_support/faulty_file_system.h"
#include "corvane/test_support/files.h"
#include "corvane/test_support/process_limits.h"
#include "corvane/test_support/temp_dir.h"
#include "fakes.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
using test_support::fake_env;
using test_support::file_mode;
using test_support::read_text;
using test_support::TempDir;
using test_support::UmaskGuard;
using test_support::write_text;

// Each argument is wrapped in double quotes. Inside them, a double quote, backslash, dollar sign
// or backquote gets a backslash, and that backslash is then doubled again: the quote in /x/"q"
// comes out as two backslashes and the quote, and one backslash comes out as four. A percent sign
// is doubled. Real tab, newline and carriage-return characters become the two-character escapes,
// since the expected strings are raw and the inputs are not. The single quote and characters such
// as ; | & pass through.
TEST(QuoteExecArgument, QuotesThenEscapesAsDesktopEntriesRequire) {
    struct Row {
        std::string argument;
        std::string written;
    };
    const std::vector<Row> rows = {
        {"/usr/bin/corvane", R"("/usr/bin/corvane")"},
        {"/opt/my app/corvane", R"("/opt/my app/corvane")"},
        {R"(/x/"q")", R"("/x/\\"q\\"")"},
        {R"(/x/a\b)", R"("/x/a\\\\b")"},
        {"/x/$HOME", R"("/x/\\$HOME")"},
        {"/x/`id`", R"("/x/\\`id\\`")"},
        {"/x/it's;|&<>*?#()~", R"("/x/it's;|&<>*?#()~")"},
        {"/x/100%", R"("/x/100%%")"},
        {"/x/a\tb\nc\rd", R"("/x/a\tb\nc\rd")"},
    };
    // SCOPED_TRACE tags any failure with the row's input, since every row shares one EXPECT.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.argument);
        EXPECT_EQ(quote_exec_argument(row.argument), row.written);
    }
}

// XDG_CONFIG_HOME counts only when it is an absolute path. "cfg" or the empty string fall back to
// the home's .config, so with home /home/u the folder is /home/u/.config/autostart.
TEST(XdgAutostartDir, PrefersAbsoluteConfigHome) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> vars;
        fs::path expected;
    };
    const std::vector<Row> rows = {
        {"config home", {{"XDG_CONFIG_HOME", "/cfg"}}, "/cfg/autostart"},
        {"relative config home ignored", {{"XDG_CONFIG_HOME", "cfg"}}, "/home/u/.config/autostart"},
        {"empty config home ignored", {{"XDG_CONFIG_HOME", ""}}, "/home/u/.config/autostart"},
        {"unset", {}, "/home/u/.config/autostart"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(xdg_autostart_dir(fake_env(row.vars), "/home/u"), row.expected);
    }
}

// Only the absolute HOME is checked exactly; the fallback depends on the machine, so the test
// asserts only that it is absolute.
TEST(UserHome, TakesAbsoluteHomeVariable) {
    EXPECT_EQ(user_home(fake_env({{"HOME", "/home/someone"}})), fs::path("/home/someone"));
    // A relative HOME is not trusted; the password database answers instead.
    EXPECT_TRUE(user_home(fake_env({{"HOME", "relative"}})).is_absolute());
}

// Both writers behave alike apart from where the entry lives and what it holds.
struct Writer {
    // Names the instantiation, and in the fault test selects which EntryFileAutostart constructor
    // to call.
    const char* name;
    std::function<std::unique_ptr<AutostartService>(const fs::path& home, const fs::path& program)>
        make;
    // Where the entry is expected under the home, given here apart from the service's own path
    // function.
    std::function<fs::path(const fs::path& home)> entry;
    // The exact contents expected, given the canonical program path.
    std::function<std::string(const std::string& program)> text;
};

// The launch agent sits at Library/LaunchAgents/Corvane.plist and runs the program with
// --minimized at load.
const Writer kLaunchAgent{
    "launch agent",
    [](const fs::path& home, const fs::path& program) {
        return std::make_unique<EntryFileAutostart>(launch_agent_path(home), program,
                                                    launch_agent_plist);
    },
    [](const fs::path& home) { return home / "Library/LaunchAgents/Corvane.plist"; },
    [](const std::string& program) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n"
               "<dict>\n"
               "  <key>Label</key>\n"
               "  <string>Corvane</string>\n"
               "  <key>AssociatedBundleIdentifiers</key>\n"
               "  <array/>\n"
               "  <key>ProgramArguments</key>\n"
               "  <array>\n"
               "    <string>" +
               program +
               "</string>\n"
               "    <string>--minimized</string>\n"
               "  </array>\n"
               "  <key>RunAtLoad</key>\n"
               "  <true/>\n"
               "</dict>\n"
               "</plist>\n";
    },
};

// Lines shared by the expected entry text here and in the quoting test; both append TryExec and
// Exec after them.
constexpr const char* kXdgEntryHead =
    "[Desktop Entry]\nType=Application\nName=Corvane\n"
    "Comment=Pair this computer with the cloud console\n"
    "Comment[zh_CN]=把这台电脑与云端控制台配对\n"
    "Icon=corvane\n";

// TryExec gets the bare program path, while Exec gets it quoted and followed by --minimized.
const Writer kXdg{
    "xdg entry",
    [](const fs::path& home, const fs::path& program) {
        return std::make_unique<EntryFileAutostart>(xdg_autostart_path(home / ".config/autostart"),
                                                    program, xdg_autostart_entry);
    },
    [](const fs::path& home) { return home / ".config/autostart/Corvane.desktop"; },
    [](const std::string& program) {
        return std::string(kXdgEntryHead) + "TryExec=" + program + "\nExec=\"" + program +
               "\" --minimized\n";
    },
};

class AutostartWriter : public testing::TestWithParam<Writer> {
  protected:
    // Only the program exists beforehand. The home stays absent, so enable must create every
    // folder on the way to the entry.
    void SetUp() override {
        home = temp.path() / "home";
        fs::create_directories(temp.path() / "bin");
        program = temp.path() / "bin" / "corvane";
        write_text(program, "#!/bin/sh\n");
    }

    TempDir temp;
    fs::path home;
    fs::path program;
};

TEST_P(AutostartWriter, EnableWritesEntryAndDisableRemovesIt) {
    const Writer& w = GetParam();
    auto service = w.make(home, program);

    // value_or(true) makes an error result fail this check instead of reading as disabled; the
    // later value_or(false) does the same for enabled.
    EXPECT_EQ(service->is_enabled().value_or(true), false);
    ASSERT_TRUE(service->enable().has_value());  // creates the missing folders
    // The entry must hold the canonical program path, which is what the expected text is built
    // from.
    EXPECT_EQ(read_text(w.entry(home)), w.text(fs::canonical(program).string()));
    EXPECT_EQ(service->is_enabled().value_or(false), true);

    struct stat info {};
    ASSERT_EQ(::stat(w.entry(home).c_str(), &info), 0);
    // Checks the permission bits only: the owner can read and write, everyone else can only read.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // Nothing but the entry is left in its folder (no temporary file).
    EXPECT_EQ(std::distance(fs::directory_iterator(w.entry(home).parent_path()),
                            fs::directory_iterator()),
              1);

    // A second enable over an existing entry must succeed and replace it.
    ASSERT_TRUE(service->enable().has_value());  // enabling again replaces the entry
    ASSERT_TRUE(service->disable().has_value());
    EXPECT_FALSE(fs::exists(w.entry(home)));
    EXPECT_EQ(service->is_enabled().value_or(true), false);
    EXPECT_TRUE(service->disable().has_value());  // missing entry: still success
}

// is_enabled looks only at whether the entry file exists: contents written by something else still
// count as enabled.
TEST_P(AutostartWriter, EnabledExactlyWhenTheFileExists) {
    const Writer& w = GetParam();
    auto service = w.make(home, program);
    fs::create_directories(w.entry(home).parent_path());
    write_text(w.entry(home), "written by someone else");
    EXPECT_EQ(service->is_enabled().value_or(false), true);
    fs::remove(w.entry(home));
    EXPECT_EQ(service->is_enabled().value_or(true), false);
}

// The program is named through a directory symlink and a "." component; the entry must still name
// the canonical file under bin.
TEST_P(AutostartWriter, WritesCanonicalPathOfASymlinkedProgram) {
    const Writer& w = GetParam();
    fs::create_directories(temp.path() / "links");
    fs::create_directory_symlink(temp.path() / "bin", temp.path() / "links" / "bin");
    auto service = w.make(home, temp.path() / "links" / "bin" / "." / "corvane");
    ASSERT_TRUE(service->enable().has_value());
    EXPECT_EQ(read_text(w.entry(home)), w.text(fs::canonical(program).string()));
}

// A nonexistent file, a relative path and an empty path are each refused with a nonempty message,
// and no entry is written.
TEST_P(AutostartWriter, RefusesMissingOrRelativeProgram) {
    const Writer& w = GetParam();
    for (const fs::path& bad :
         {temp.path() / "bin" / "absent", fs::path("bin/corvane"), fs::path()}) {
        SCOPED_TRACE(bad.string());
        auto service = w.make(home, bad);
        auto result = service->enable();
        ASSERT_FALSE(result.has_value());
        EXPECT_FALSE(result.error().empty());
        EXPECT_FALSE(fs::exists(w.entry(home)));
    }
}

// With the home a regular file, no folder can be created under it, and the message must name that
// path.
TEST_P(AutostartWriter, UnwritableFolderIsAnErrorText) {
    const Writer& w = GetParam();
    write_text(temp.path() / "blocker", "");
    auto service = w.make(temp.path() / "blocker", program);  // home is a file
    auto result = service->enable();
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("blocker"), std::string::npos);
}

// An entry that is a symlink is written through: the link stays, and its target receives the new
// contents with mode 0644.
TEST_P(AutostartWriter, ALinkedEntryStaysALinkAndItsTargetGetsTheEntry) {
    const Writer& w = GetParam();
    fs::create_directories(w.entry(home).parent_path());
    fs::create_directories(temp.path() / "dotfiles");
    const fs::path target = temp.path() / "dotfiles" / "entry";
    write_text(target, "old entry");
    fs::create_symlink(target, w.entry(home));

    auto service = w.make(home, program);
    ASSERT_TRUE(service->enable().has_value());
    EXPECT_TRUE(fs::is_symlink(w.entry(home)));
    EXPECT_EQ(read_text(target), w.text(fs::canonical(program).string()));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Each row makes one file-system operation fail with an errno. The message must then carry the
// system's text and "(os error N)", such as ENOSPC, 28, on the replace step.
TEST_P(AutostartWriter, FileSystemFailuresAreErrorTextsWithTheSystemError) {
    const Writer& w = GetParam();
    test_support::FaultyFileSystem files;
    const struct {
        test_support::FaultyFileSystem::Op op;
        int errnum;
        bool enable;
        const char* text;
    } rows[] = {
        {test_support::FaultyFileSystem::Op::MakeDirectories, EACCES, true,
         "Permission denied (os error 13)"},
        {test_support::FaultyFileSystem::Op::Replace, ENOSPC, true,
         "No space left on device (os error 28)"},
        {test_support::FaultyFileSystem::Op::Remove, EROFS, false,
         "Read-only file system (os error 30)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        std::unique_ptr<AutostartService> service;
        // The Writer's factory uses the default file system, so the faulty one is passed to the
        // matching constructor here, chosen by the writer's name.
        if (std::string(w.name) == "xdg entry") {
            service =
                std::make_unique<EntryFileAutostart>(xdg_autostart_path(home / ".config/autostart"),
                                                     program, xdg_autostart_entry, files);
        } else {
            service = std::make_unique<EntryFileAutostart>(launch_agent_path(home), program,
                                                           launch_agent_plist, files);
        }
        // Healed right after the call, so the next row meets only its own failure. The remove row
        // goes through disable, the others through enable.
        files.fail(row.op, row.errnum);
        auto result = row.enable ? service->enable() : service->disable();
        files.heal(row.op);
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().find(row.text), std::string::npos) << result.error();
    }
}

// Suffixes the instantiated test names with LaunchAgent or Xdg, told apart by the first letter of
// the writer's name.
INSTANTIATE_TEST_SUITE_P(BothWriters, AutostartWriter, testing::Values(kLaunchAgent, kXdg),
                         [](const auto& info) {
                             return std::string(info.param.name[0] == 'l' ? "LaunchAgent" : "Xdg");
                         });

// The folder name holds a double quote, a dollar sign, backquotes and a backslash. TryExec gets
// only the backslash doubled, while Exec escapes every one of them as QuoteExecArgument does.
TEST(XdgAutostart, QuotesAwkwardProgramPathInTheFile) {
    TempDir temp;
    const fs::path dir = temp.path() / R"(my "odd" $dir `x` back\slash)";
    fs::create_directories(dir);
    write_text(dir / "corvane", "");
    EntryFileAutostart service(xdg_autostart_path(temp.path() / "autostart"), dir / "corvane",
                               xdg_autostart_entry);
    ASSERT_TRUE(service.enable().has_value());
    const std::string canonical_dir = fs::canonical(temp.path()).string();
    EXPECT_EQ(read_text(service.entry_path()),
              std::string(kXdgEntryHead) + "TryExec=" + canonical_dir +
                  R"(/my "odd" $dir `x` back\\slash/corvane)" + "\nExec=\"" + canonical_dir +
                  R"(/my \\"odd\\" \\$dir \\`x\\` back\\\\slash/corvane" --minimized)" + "\n");
}

// The start-at-login entry shows the program as the menus do: the installed entry's icon and
// comments, every translation included.
TEST(XdgAutostart, CarriesTheIconAndCommentsOfTheInstalledEntry) {
    // Compares against the desktop file kept in the source tree, found through the
    // CORVANE_SOURCE_DIR macro.
    std::ifstream installed(CORVANE_SOURCE_DIR "/app/corvane.desktop");
    ASSERT_TRUE(installed) << "cannot open app/corvane.desktop";
    // Keeps the lines that start with Icon= or Comment, which covers each translated Comment[...]
    // key; rfind at position 0 tests a prefix.
    const auto shared_keys = [](std::istream& entry) {
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(entry, line)) {
            if (line.rfind("Icon=", 0) == 0 || line.rfind("Comment", 0) == 0) lines.push_back(line);
        }
        return lines;
    };
    const std::vector<std::string> expected = shared_keys(installed);
    ASSERT_FALSE(expected.empty());
    std::istringstream written(xdg_autostart_entry("/usr/bin/corvane"));
    std::vector<std::string> got = shared_keys(written);
    std::vector<std::string> sorted_expected = expected;
    // Both lists are sorted so line order does not matter, while a missing, extra or repeated line
    // still fails the check.
    std::sort(got.begin(), got.end());
    std::sort(sorted_expected.begin(), sorted_expected.end());
    EXPECT_EQ(got, sorted_expected);
}

// Folders made on the way to the entry are the user's alone even under a umask of 000, so no
// other user can plant an entry in them; folders that were there keep their mode.
TEST(XdgAutostart, CreatesMissingFoldersForTheOwnerAlone) {
    struct Row {
        const char* name;
        std::vector<std::string> existing;  // folders below the home made beforehand, mode 0755
    };
    const std::vector<Row> rows = {
        {"nothing there", {}},
        {"config folder there", {".config"}},
        {"both there", {".config", ".config/autostart"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir temp;
        const fs::path home = temp.path() / "home";
        fs::create_directories(home);
        for (const std::string& folder : row.existing) {
            fs::create_directories(home / folder);
            fs::permissions(home / folder, static_cast<fs::perms>(0755));
        }
        write_text(temp.path() / "corvane", "");
        // Under umask 000, a folder created with the usual default mode would be writable by
        // everyone; 0700 is expected nonetheless.
        const UmaskGuard open_to_all(0);
        EntryFileAutostart service(xdg_autostart_path(home / ".config" / "autostart"),
                                   temp.path() / "corvane", xdg_autostart_entry);
        ASSERT_TRUE(service.enable().has_value());
        // Checks both levels: a folder made beforehand keeps 0755, and one made by enable is 0700.
        for (const std::string folder : {".config", ".config/autostart"}) {
            const bool existed =
                std::find(row.existing.begin(), row.existing.end(), folder) != row.existing.end();
            EXPECT_EQ(file_mode(home / folder), existed ? 0755u : 0700u) << folder;
        }
    }
}

// Each of & < > " ' in the folder name must appear as its XML entity inside the ProgramArguments
// string.
TEST(LaunchAgentAutostart, EscapesProgramPathAsXml) {
    TempDir temp;
    const fs::path dir = temp.path() / "a&b <c> \"d\" 'e'";
    fs::create_directories(dir);
    write_text(dir / "corvane", "");
    EntryFileAutostart service(launch_agent_path(temp.path() / "home"), dir / "corvane",
                               launch_agent_plist);
    ASSERT_TRUE(service.enable().has_value());
    const std::string text = read_text(service.entry_path());
    EXPECT_NE(text.find("<string>" + fs::canonical(temp.path()).string() +
                        "/a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos;/corvane</string>"),
              std::string::npos);
}

}  // namespace
}  // namespace corvane::app
