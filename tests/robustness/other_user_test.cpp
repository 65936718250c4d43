// What other users of the machine can put in the program's way: links they plant at the names the
// program writes, and a home that others may write to. The program runs as this test's user (the
// victim); a forked child that has become another user plants. Every plant must leave the file it
// points at as it was, byte for byte and mode for mode.
#include "corvane/test_support/other_user.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "corvane/shell/settings.h"
#include "corvane/test_support/files.h"
#include "corvane/test_support/process_limits.h"
#include "corvane/test_support/program.h"

namespace corvane::robustness {

using namespace test_support;
namespace {

namespace fs = std::filesystem;
namespace settings = shell::settings;

// The victim's own files, in a folder only the victim may enter.
struct VictimFile {
    fs::path path;
    std::string text;
    mode_t mode;

    void make() const {
        write_text(path, text);
        ::chmod(path.c_str(), mode);
    }
    void expect_unchanged() const {
        EXPECT_EQ(read_text(path), text) << path;
        EXPECT_EQ(file_mode(path), mode) << path;
    }
};

// A scratch folder that the other user may pass through, with the victim's private folder in it.
struct Scene {
    TempDir dir;
    fs::path victim = dir / "victim";
    fs::path home = dir / "home";
    Scene() {
        ::chmod(dir.path().c_str(), 0755);
        fs::create_directory(victim);
        ::chmod(victim.c_str(), 0700);
    }
};

bool plant_link(const fs::path& target, const fs::path& link) {
    ::unlink(link.c_str());
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

// Each row is a home where another user can plant: one they own, and the victim's own home left
// open to everyone (as an earlier run under umask 000 made it), where they swap a file of the
// first run for a link. The victim then saves the settings (as the desktop program does) and runs
// the program, which writes its log.
TEST(PlantedLinks, SettingsAndLogNeverWriteThroughAnotherUsersLink) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    struct Row {
        const char* name;
        bool home_of_other_user;
    };
    for (const Row row : {Row{"a shared home of another user", true},
                          Row{"own home open to everyone after a run under umask 000", false}}) {
        SCOPED_TRACE(row.name);
        Scene scene;
        const VictimFile keys{scene.victim / "authorized_keys", "ssh-ed25519 AAAA victim\n", 0600};
        const VictimFile notes{scene.victim / "notes.txt", "the victim's notes\n", 0644};
        keys.make();
        notes.make();
        if (row.home_of_other_user) {
            fs::create_directory(scene.home);
            ASSERT_EQ(::chown(scene.home.c_str(), kOtherUser, kOtherUser), 0);
        } else {
            UmaskGuard open_mask(0);
            { Headless first_run(scene.home); }
            ASSERT_TRUE(
                settings::ShellSettings{false}.save(scene.home, core::files::posix_file_system()));
            ASSERT_EQ(::chmod(scene.home.c_str(), 0777), 0);
            ASSERT_EQ(::chmod((scene.home / "logs").c_str(), 0777), 0);
        }
        const auto planted = run_as_user(kOtherUser, [&] {
            const fs::path logs = scene.home / "logs";
            return plant_link(keys.path, scene.home / "shell-state.json") &&
                   (::mkdir(logs.c_str(), 0755) == 0 || errno == EEXIST) &&
                   plant_link(notes.path, logs / "corvane.log");
        });
        if (planted == AsUser::Impossible) GTEST_SKIP() << "cannot become another user here";
        ASSERT_EQ(planted, AsUser::Done);

        ASSERT_TRUE(
            settings::ShellSettings{true}.save(scene.home, core::files::posix_file_system()));
        Headless headless(scene.home);
        const std::uint16_t port = headless.port;
        EXPECT_EQ(http_exchange(port, request("GET", "/api/local/status", port)).status, 200);

        keys.expect_unchanged();
        notes.expect_unchanged();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(scene.home / "shell-state.json")));
        EXPECT_EQ(read_text(scene.home / "shell-state.json"),
                  settings::ShellSettings{true}.file_text());
        const fs::path log = scene.home / "logs" / "corvane.log";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
        EXPECT_NE(read_text(log).find(" start mode=headless\n"), std::string::npos)
            << read_text(log);
    }
}

// Leftover removal never leaves the home, through a link of anyone's: not at start-up, not on
// unbinding.
TEST(PlantedLinks, LeftoverRemovalNeverLooksInALinkTargetsFolder) {
    struct Row {
        const char* name;
        bool planted_by_other_user;
    };
    for (const Row row : {Row{"another user's link in their shared home", true},
                          Row{"own link in a private home", false}}) {
        SCOPED_TRACE(row.name);
        if (row.planted_by_other_user && ::geteuid() != 0) {
            GTEST_SKIP() << "needs root to act as another user";
        }
        Scene scene;
        const VictimFile store{scene.victim / "store.json", R"({"credential":null,"session":{}})",
                               0600};
        const VictimFile work{scene.victim / ".store.json.tmp-1-1", "the victim's work\n", 0600};
        store.make();
        work.make();
        fs::create_directory(scene.home);
        if (row.planted_by_other_user) {
            ASSERT_EQ(::chown(scene.home.c_str(), kOtherUser, kOtherUser), 0);
            const auto planted = run_as_user(
                kOtherUser, [&] { return plant_link(store.path, scene.home / "credential.json"); });
            if (planted == AsUser::Impossible) GTEST_SKIP() << "cannot become another user here";
            ASSERT_EQ(planted, AsUser::Done);
        } else {
            ::chmod(scene.home.c_str(), 0700);
            ASSERT_TRUE(plant_link(store.path, scene.home / "credential.json"));
        }

        Headless headless(scene.home);
        const std::uint16_t port = headless.port;
        const Exchange unbind = http_exchange(port, request("POST", "/api/local/unbind", port));
        EXPECT_EQ(unbind.status, 200) << unbind.reply;
        store.expect_unchanged();
        work.expect_unchanged();
    }
}

// Under umask 000 every folder the program makes is private; files keep their own modes.
TEST(FreshHome, UnderUmaskZeroEveryFolderTheProgramMakesIsPrivate) {
    const TempDir dir;
    const fs::path home = dir / "corvane";
    {
        UmaskGuard open_mask(0);
        Headless headless(home);
        const std::uint16_t port = headless.port;
        EXPECT_EQ(http_exchange(port, request("POST", "/api/local/pairing/begin", port)).status,
                  200);
        ASSERT_TRUE(settings::ShellSettings{true}.save(home, core::files::posix_file_system()));
    }
    std::set<std::string> folders;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = fs::relative(entry.path(), dir.path()).string();
        if (entry.is_directory()) {
            folders.insert(name);
            EXPECT_EQ(file_mode(entry.path()), 0700U) << name;
        }
    }
    EXPECT_EQ(folders, (std::set<std::string>{"corvane", "corvane/logs", "corvane/traces"}));
    EXPECT_EQ(file_mode(home / "logs" / "corvane.log"), 0666U);
    EXPECT_EQ(file_mode(home / "shell-state.json"), 0666U);
}

// A read-only home that never held a credential: unbinding still succeeds and clears the pending
// code, for a missing file counts as removed whatever the file system says to its unlink.
TEST(ReadOnlyHome, UnbindWithoutACredentialSucceedsAndClearsThePendingCode) {
    const TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directory(home);
    const std::vector<std::string> launcher = {
        "/usr/bin/unshare",
        "--mount",
        "--propagation",
        "private",
        "/bin/sh",
        "-c",
        "mount --bind '" + home.string() + "' '" + home.string() +
            "' && mount -o remount,bind,ro '" + home.string() + "' && exec \"$0\""};
    if (::geteuid() != 0 || !fs::exists(launcher[0])) {
        GTEST_SKIP() << "needs root and unshare (util-linux) to make the home read-only";
    }
    Headless headless(home, {}, launcher);
    const std::uint16_t port = headless.port;
    const auto status = [port] {
        return http_exchange(port, request("GET", "/api/local/status", port)).body;
    };
    ASSERT_EQ(http_exchange(port, request("POST", "/api/local/pairing/begin", port)).status, 200);
    ASSERT_EQ(status().find(R"("pending_code":null)"), std::string::npos) << status();

    const Exchange unbind = http_exchange(port, request("POST", "/api/local/unbind", port));
    EXPECT_EQ(unbind.status, 200) << unbind.reply;
    EXPECT_EQ(unbind.body, R"({"ok":true})");
    EXPECT_NE(status().find(R"("pending_code":null)"), std::string::npos) << status();
    EXPECT_TRUE(fs::is_empty(home)) << "the home was written to: it was not read-only";
}

}  // namespace
}  // namespace corvane::robustness
