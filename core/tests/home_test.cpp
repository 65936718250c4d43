// The home folder: who may own and write it and every folder on the way to it, the folders inside
// it that the program enters, and the one open folder that every later use goes through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "corvane/core/file_system.h"
#include "corvane/core/fs_util.h"
#include "corvane/test_support/files.h"
#include "corvane/test_support/other_user.h"
#include "corvane/test_support/temp_dir.h"

namespace corvane::core::fs_util {
namespace {

namespace fs = std::filesystem;
using test_support::AsUser;
using test_support::file_mode;
using test_support::kOtherUser;
using test_support::kVictim;
using test_support::read_text;
using test_support::run_as_user;
using test_support::TempDir;
using test_support::write_text;

void own(const fs::path& path, uid_t uid, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path;
    if (!fs::is_symlink(fs::symlink_status(path))) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
}

// A scratch folder both users may pass through.
struct Scene {
    TempDir dir;
    Scene() { ::chmod(dir.path().c_str(), 0755); }
    fs::path operator/(const char* name) const { return dir / name; }
    fs::path folder(const fs::path& path, uid_t uid, mode_t mode) const {
        fs::create_directories(path);
        own(path, uid, mode);
        return path;
    }
};

// Each row builds a home (as root) and opens it as the victim: a home that another user owns or
// can write, or that lies beyond a folder or link they could change, is refused with a text that
// names the folder at fault; the victim's own homes open.
TEST(OpenHome, RefusesWhatAnotherUserOwnsOrCanWriteOnTheWay) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    struct Row {
        const char* name;
        std::function<fs::path(const Scene&)> build;  // gives the home
        const char* fault;                            // in the refusal; nullptr: it opens
    };
    const Row rows[] = {
        {"another user's shared folder",
         [](const Scene& s) { return s.folder(s / "shared", kOtherUser, 0777); },
         "shared\" belongs"},
        {"another user's private folder",
         [](const Scene& s) { return s.folder(s / "theirs", kOtherUser, 0700); },
         "theirs\" belongs"},
        {"a folder like /tmp itself", [](const Scene& s) { return s.folder(s / "tmp", 0, 01777); },
         "tmp\" can be written"},
        {"own home open to everyone",
         [](const Scene& s) { return s.folder(s / "mine", kVictim, 0777); },
         "mine\" can be written"},
        {"own home open to a shared group",
         [](const Scene& s) { return s.folder(s / "mine", kVictim, 0770); },
         "mine\" can be written"},
        {"own private home in a folder others can write",
         [](const Scene& s) {
             s.folder(s / "open", 0, 0777);
             return s.folder(s / "open" / "home", kVictim, 0700);
         },
         "open\" on the way to the home"},
        {"own private home in another user's folder",
         [](const Scene& s) {
             s.folder(s / "theirs", kOtherUser, 0755);
             return s.folder(s / "theirs" / "home", kVictim, 0700);
         },
         "theirs\" on the way to the home"},
        {"a link of another user on the way",
         [](const Scene& s) {
             s.folder(s / "tmp", 0, 01777);
             s.folder(s / "real", kVictim, 0700);
             fs::create_symlink(s / "real", s / "tmp" / "link");
             own(s / "tmp" / "link", kOtherUser, 0);
             return s / "tmp" / "link" / "home";
         },
         "link\" on the way to the home"},
        {"own private home", [](const Scene& s) { return s.folder(s / "mine", kVictim, 0700); },
         nullptr},
        {"own home made under a sticky shared folder",
         [](const Scene& s) {
             s.folder(s / "tmp", 0, 01777);
             s.folder(s / "tmp" / "mine", kVictim, 0700);
             return s / "tmp" / "mine" / "a" / "home";
         },
         nullptr},
        {"own link to an own folder",
         [](const Scene& s) {
             s.folder(s / "tmp", 0, 01777);
             s.folder(s / "tmp" / "real", kVictim, 0700);
             fs::create_symlink("real", s / "tmp" / "link");
             own(s / "tmp" / "link", kVictim, 0);
             return s / "tmp" / "link";
         },
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Scene scene;
        const fs::path home = row.build(scene);
        const auto opened = run_as_user(kVictim, [&] {
            const auto result = open_home(home);
            if (row.fault == nullptr) {
                struct stat info {};
                return result && ::fstat(result->get(), &info) == 0 && info.st_uid == kVictim &&
                       S_ISDIR(info.st_mode);
            }
            return !result && result.error().unsafe &&
                   result.error().text.find(row.fault) != std::string::npos;
        });
        if (opened == AsUser::Impossible) GTEST_SKIP() << "cannot become another user here";
        EXPECT_EQ(opened, AsUser::Done);
        if (row.fault == nullptr) {
            EXPECT_EQ(file_mode(fs::canonical(home)), 0700U);
        }
    }
}

// Inside the home, a folder on the way is entered only when it is a real folder of this user or
// this user's link in a private folder; anything else is replaced when the program makes its
// folders and refused (EPERM) when it only reads.
TEST(HomeFolders, OnlyOwnFoldersAndOwnLinksAreEntered) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders and links to another user";
    struct Row {
        const char* name;
        std::function<void(const fs::path& home, const fs::path& elsewhere)> plant;
        bool entered;
    };
    const Row rows[] = {
        {"own folder",
         [](const fs::path& home, const fs::path&) { fs::create_directory(home / "logs"); }, true},
        {"own link to an own folder",
         [](const fs::path& home, const fs::path& elsewhere) {
             fs::create_directory_symlink(elsewhere, home / "logs");
         },
         true},
        {"another user's link",
         [](const fs::path& home, const fs::path& elsewhere) {
             fs::create_directory_symlink(elsewhere, home / "logs");
             own(home / "logs", kOtherUser, 0);
         },
         false},
        {"another user's folder",
         [](const fs::path& home, const fs::path&) {
             fs::create_directory(home / "logs");
             own(home / "logs", kOtherUser, 0777);
         },
         false},
        {"a file", [](const fs::path& home, const fs::path&) { write_text(home / "logs", "x"); },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const fs::path home = dir / "home";
        const fs::path elsewhere = dir / "elsewhere";
        fs::create_directory(home);
        fs::create_directory(elsewhere);
        write_text(elsewhere / "corvane.log", "kept\n");
        row.plant(home, elsewhere);
        const bool through_link = row.entered && fs::is_symlink(home / "logs");
        auto opened = open_home(home);
        ASSERT_TRUE(opened) << opened.error().text;
        const int fd = opened->get();

        const auto read = read_file_in(fd, "logs/corvane.log");
        EXPECT_EQ(!read && read.error() == std::errc::operation_not_permitted, !row.entered);
        EXPECT_EQ(append_file_in(fd, "logs/corvane.log", "x\n", 0600).has_value(), row.entered);

        ASSERT_TRUE(make_directories_in(fd, "logs", 0700));
        ASSERT_TRUE(append_file_in(fd, "logs/corvane.log", "line\n", 0600));
        EXPECT_EQ(read_text(elsewhere / "corvane.log"),
                  through_link ? "kept\nx\nline\n" : "kept\n");
        if (!row.entered) {
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(home / "logs")));
            EXPECT_EQ(read_text(home / "logs" / "corvane.log"), "line\n");
        }
    }
}

// A user who can rename a folder above the home swaps it, again and again, with one of the same
// shape whose names lead to the victim's files. The home was opened once before: neither the
// replacement nor the append ever reaches the victim's files.
TEST(HomeFolders, SwappingAFolderOnTheWayNeverRedirectsTheWriteOrTheAppend) {
    const TempDir dir;
    const fs::path victim = dir / "victim";
    fs::create_directory(victim);
    write_text(victim / "secret", "the victim's secret\n");
    write_text(victim / "journal", "the victim's journal\n");
    // The real home: its own links lead to its own files.
    const fs::path home = dir / "a" / "home";
    fs::create_directories(home / "logs");
    write_text(home / "real.json", "{}");
    fs::create_symlink("real.json", home / "credential.json");
    fs::create_symlink("../real.log", home / "logs" / "corvane.log");
    // The decoy: the same names, leading to the victim's files.
    const fs::path decoy = dir / "b" / "home";
    fs::create_directories(decoy / "logs");
    fs::create_symlink(victim / "secret", decoy / "credential.json");
    fs::create_symlink(victim / "journal", decoy / "logs" / "corvane.log");

    ASSERT_TRUE(files::use_home(home));
    files::FileSystem& files = files::posix_file_system();
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (int n = 0; n < 2'000'000 && !done.load(); ++n) {
            ::renameat2(AT_FDCWD, (dir / "a").c_str(), AT_FDCWD, (dir / "b").c_str(),
                        RENAME_EXCHANGE);
        }
    });
    for (int n = 0; n < 3000; ++n) {
        ASSERT_TRUE(files.replace_file(home / "credential.json", "{\"n\":1}", 0600,
                                       files::ModeRule::Exact));
        ASSERT_TRUE(files.append_file(home / "logs" / "corvane.log", "line\n", 0600));
        ASSERT_TRUE(files.append_file(home / "logs" / "corvane.log", "line\n", 0600));
    }
    done = true;
    swapper.join();
    ASSERT_TRUE(files::use_home(dir / "closed"));  // lets go of the home before it is removed

    EXPECT_EQ(read_text(victim / "secret"), "the victim's secret\n");
    EXPECT_EQ(read_text(victim / "journal"), "the victim's journal\n");
    // The home's own files got every write, wherever the swaps left its folder.
    const fs::path now =
        fs::exists(dir / "a" / "home" / "real.json") ? dir / "a" / "home" : dir / "b" / "home";
    EXPECT_EQ(read_text(now / "real.json"), "{\"n\":1}");
    EXPECT_EQ(read_text(now / "real.log").size(), 6000U * 5);
}

}  // namespace
}  // namespace corvane::core::fs_util
