// What other users of the machine can put in the program's way: links they plant at the names the
// program writes, and a home that others may write to. The program runs as this test's user (the
// victim); a forked child that has become another user plants. Every plant must leave the file it
// points at as it was, byte for byte and mode for mode.
#include "corvane/test_support/other_user.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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
    std::set<std::string> victim_entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(victim)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
};

bool plant_link(const fs::path& target, const fs::path& link) {
    ::unlink(link.c_str());
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

// Runs the headless program in `home` as `uid` (a launcher that changes user) and expects it to
// refuse the home: status 1 and one line on standard error that names `fault`.
void expect_refused(const fs::path& home, const std::vector<std::string>& launcher,
                    const std::string& fault, Environment env = {}) {
    if (env.empty()) env["CORVANE_HOME"] = home.string();
    env["CORVANE_HEADLESS"] = "1";
    env["CORVANE_PORT"] = std::to_string(free_port());
    Program program(env, home.parent_path(), Streams{}, fs::path{}, launcher);
    const auto status = program.wait_exit(30s);
    ASSERT_TRUE(status) << "the program ran on";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    const std::string err = program.stderr_text();
    EXPECT_EQ(err.rfind("error while running Corvane: ", 0), 0U) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(fault), std::string::npos) << err;
}

// Each row is a home where another user can plant: one they own, and the victim's own home left
// open to everyone (as an earlier run under umask 000 made it), where they swap a file of the
// first run for a link. The program refuses such a home and touches nothing in it; once the victim
// has made it private again, it runs and replaces the planted links instead of writing through
// them. The settings saved by path follow the same link rule.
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

        expect_refused(scene.home, {}, scene.home.string());
        keys.expect_unchanged();
        notes.expect_unchanged();
        EXPECT_TRUE(fs::is_symlink(scene.home / "logs" / "corvane.log"));

        ASSERT_TRUE(
            settings::ShellSettings{true}.save(scene.home, core::files::posix_file_system()));
        ASSERT_EQ(::chown(scene.home.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(scene.home.c_str(), 0700), 0);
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

// Runs the program as kVictim, the user of the two-user tests below; kOtherUser plants.
std::vector<std::string> as_victim() {
    return as_user_launcher(kVictim);
}

// Each row plants a home for the victim as another user would: a shared folder with a credential
// and a log link to the victim's files, /tmp itself, the victim's private home replanted in a
// folder others can write, and ./corvane in a shared working folder when no variable names a home.
// The victim's program refuses each, and the victim's files stay as they were.
TEST(SharedHome, AHomeAnotherUserOwnsOrCanWriteIsRefused) {
    if (::geteuid() != 0 || !fs::exists(as_victim()[0])) {
        GTEST_SKIP() << "needs root and setpriv to act as two users";
    }
    constexpr std::string_view kCredential =
        R"({"credential":{"link_id":"attacker-link","token":"t"},"session":{}})";
    struct Row {
        const char* name;
        const char* home;  // under the scene; empty: no variable names one, ./corvane in `cwd`
        const char* cwd;
        std::function<bool(const Scene&)> plant;  // as the other user
        const char* fault;
    };
    const auto plant_home = [kCredential](const fs::path& home, const fs::path& victim) {
        return (::mkdir(home.c_str(), 0777) == 0 || errno == EEXIST) &&
               ::chmod(home.c_str(), 0777) == 0 &&
               ::symlink(victim.c_str(), (home / "logs").c_str()) == 0 &&
               (write_text(home / "credential.json", kCredential), true);
    };
    const Row rows[] = {
        {"another user's open folder", "shared", nullptr,
         [&](const Scene& s) { return plant_home(s.dir / "shared", s.victim); }, "shared\""},
        {"a shared sticky folder such as /tmp", "tmp", nullptr, [](const Scene&) { return true; },
         "can be written by other users"},
        {"own private home replanted in a folder others can write", "open/home", nullptr,
         [&](const Scene& s) {
             return ::rename((s.dir / "open" / "home").c_str(),
                             (s.dir / "open" / "gone").c_str()) == 0 &&
                    plant_home(s.dir / "open" / "home", s.victim);
         },
         "open\" on the way to the home"},
        {"no home variable in a shared working folder", "", "tmp",
         [&](const Scene& s) { return plant_home(s.dir / "tmp" / "corvane", s.victim); },
         "corvane\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scene scene;
        ASSERT_EQ(::chown(scene.victim.c_str(), kVictim, kVictim), 0);
        const VictimFile notes{scene.victim / "notes.txt", "the victim's notes\n", 0600};
        notes.make();
        ASSERT_EQ(::chown(notes.path.c_str(), kVictim, kVictim), 0);
        fs::create_directories(scene.dir / "tmp");
        ASSERT_EQ(::chmod((scene.dir / "tmp").c_str(), 01777), 0);
        fs::create_directories(scene.dir / "shared");
        ASSERT_EQ(::chown((scene.dir / "shared").c_str(), kOtherUser, kOtherUser), 0);
        fs::create_directories(scene.dir / "open" / "home");
        ASSERT_EQ(::chmod((scene.dir / "open").c_str(), 0777), 0);
        ASSERT_EQ(::chown((scene.dir / "open" / "home").c_str(), kVictim, kVictim), 0);
        ASSERT_EQ(::chmod((scene.dir / "open" / "home").c_str(), 0700), 0);

        const auto planted = run_as_user(kOtherUser, [&] { return row.plant(scene); });
        if (planted == AsUser::Impossible) GTEST_SKIP() << "cannot become another user here";
        ASSERT_EQ(planted, AsUser::Done);

        const std::string home_name = row.home;
        if (home_name.empty()) {
            const fs::path cwd = scene.dir / row.cwd;
            expect_refused(cwd / "corvane", as_victim(), row.fault,
                           Environment{{"PATH", "/usr/bin"}});
        } else {
            expect_refused(scene.dir / row.home, as_victim(), row.fault);
        }
        notes.expect_unchanged();
        EXPECT_EQ(scene.victim_entries(), std::set<std::string>{"notes.txt"});
    }
}

// The victim's own homes still work: a private one, one made in a folder of their own under a
// sticky shared folder (and ./corvane made there with no home variable), and a link of their own to
// a folder of their own, with logs/ a link of theirs to another folder of theirs.
TEST(SharedHome, OwnHomesStillWork) {
    if (::geteuid() != 0 || !fs::exists(as_victim()[0])) {
        GTEST_SKIP() << "needs root and setpriv to act as two users";
    }
    Scene scene;
    const auto own_folder = [&](const fs::path& path, mode_t mode) {
        fs::create_directories(path);
        ASSERT_EQ(::chown(path.c_str(), kVictim, kVictim), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    };
    fs::create_directories(scene.dir / "tmp");
    ASSERT_EQ(::chmod((scene.dir / "tmp").c_str(), 01777), 0);
    own_folder(scene.dir / "private", 0700);
    own_folder(scene.dir / "tmp" / "mine", 0700);
    own_folder(scene.dir / "tmp" / "real", 0700);
    own_folder(scene.dir / "tmp" / "elsewhere", 0700);
    ASSERT_EQ(::symlink("real", (scene.dir / "tmp" / "link").c_str()), 0);
    ASSERT_EQ(::lchown((scene.dir / "tmp" / "link").c_str(), kVictim, kVictim), 0);
    ASSERT_EQ(::symlink("../elsewhere", (scene.dir / "tmp" / "real" / "logs").c_str()), 0);
    ASSERT_EQ(::lchown((scene.dir / "tmp" / "real" / "logs").c_str(), kVictim, kVictim), 0);

    struct Row {
        const char* name;
        fs::path home;
        fs::path log;
    };
    const Row rows[] = {
        {"own private home", scene.dir / "private" / "home",
         scene.dir / "private" / "home" / "logs" / "corvane.log"},
        {"own home under a sticky shared folder", scene.dir / "tmp" / "mine" / "corvane",
         scene.dir / "tmp" / "mine" / "corvane" / "logs" / "corvane.log"},
        {"own link to an own folder", scene.dir / "tmp" / "link",
         scene.dir / "tmp" / "elsewhere" / "corvane.log"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Headless headless(row.home, {}, as_victim());
        const std::uint16_t port = headless.port;
        const Exchange status = http_exchange(port, request("GET", "/api/local/status", port));
        EXPECT_NE(status.body.find(R"("paired":false)"), std::string::npos) << status.body;
        EXPECT_NE(read_text(row.log).find(" start mode=headless\n"), std::string::npos) << row.log;
        struct stat info {};
        ASSERT_EQ(::stat(row.home.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, kVictim);
    }

    // No variable names a home: ./corvane in the working folder, made there for the victim.
    const fs::path cwd = scene.dir / "tmp" / "mine";
    Environment env{{"CORVANE_HEADLESS", "1"}, {"CORVANE_PORT", std::to_string(free_port())}};
    Program program(env, cwd, Streams{}, fs::path{}, as_victim());
    EXPECT_TRUE(program.read_line(30s)) << program.stderr_text();
    EXPECT_TRUE(fs::is_directory(cwd / "corvane" / "logs"));
}

// Leftover removal never leaves the home, through a link of anyone's: not at start-up, not on
// unbinding; a home of another user is refused outright.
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

        if (row.planted_by_other_user) {
            // Their home is refused before anything in it is read or removed.
            expect_refused(scene.home, {}, scene.home.string());
        } else {
            Headless headless(scene.home);
            const std::uint16_t port = headless.port;
            const Exchange unbind = http_exchange(port, request("POST", "/api/local/unbind", port));
            EXPECT_EQ(unbind.status, 200) << unbind.reply;
        }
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
