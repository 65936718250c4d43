/*
 * Tests the file helpers on real files in temporary folders: path_display, read_file and its size
 * limit, write_file_atomically, make_directories, remove_file, remove_leftovers and append_file.
 * write_file_atomically must replace a file whole through a temporary in the target's folder and
 * leave nothing behind on failure. It must also apply the mode rules and follow a symbolic link
 * only when this user made it in a folder no one else can change, replacing the link itself
 * otherwise. Errors are compared as errno values, and tests that need root or a mount namespace
 * skip without them.
 */
#include "corvane/core/fs_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "corvane/test_support/files.h"
#include "corvane/test_support/other_user.h"
#include "corvane/test_support/process_limits.h"
#include "corvane/test_support/temp_dir.h"

namespace corvane::core::fs_util {
namespace {

using test_support::file_mode;
using test_support::FileSizeLimit;
using test_support::read_text;
using test_support::TempDir;
using test_support::UmaskGuard;
using test_support::write_text;

// The single invalid byte 0xFF becomes the three bytes of U+FFFD; the rest of the path stays as it
// is.
TEST(PathDisplay, ReplacesInvalidUtf8) {
    EXPECT_EQ(path_display(std::filesystem::path("/tmp/a\xFFz/credential.json")),
              "/tmp/a\xEF\xBF\xBDz/credential.json");
}

// Content is returned byte for byte, an embedded NUL included; failures carry the errno, ENOENT
// for a missing file and EISDIR for a folder.
TEST(ReadFile, BytesOrTheSystemError) {
    TempDir dir;
    write_text(dir / "f", std::string("a\0b", 3));
    auto bytes = read_file(dir / "f");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string("a\0b", 3));

    auto missing = read_file(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().value(), ENOENT);

    auto directory = read_file(dir.path());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().value(), EISDIR);
}

// Mode trace: the existing file is 0666. With umask 022, Exact 0600 gives 0600, so an existing
// wider mode is narrowed, while the default rule gives 0666 & ~022 = 0644.
TEST(WriteFileAtomically, ReplacesWholeAndAppliesTheMode) {
    TempDir dir;
    const auto path = dir / "state.json";
    write_text(path, "an older and much longer content");
    ::chmod(path.c_str(), 0666);
    UmaskGuard mask(022);

    ASSERT_TRUE(write_file_atomically(path, "new", 0600, ModeRule::Exact));
    EXPECT_EQ(read_text(path), "new");
    EXPECT_EQ(file_mode(path), 0600U);  // narrowed from 0666

    ASSERT_TRUE(write_file_atomically(path, "newer", 0666));
    EXPECT_EQ(read_text(path), "newer");
    EXPECT_EQ(file_mode(path), 0644U);  // 0666 narrowed by the mask

    {
        UmaskGuard wide_open(0);
        // Under umask 0 the exact rule still gives 0600, not anything wider.
        ASSERT_TRUE(write_file_atomically(path, "x", 0600, ModeRule::Exact));
        EXPECT_EQ(file_mode(path), 0600U);
    }
    {
        UmaskGuard strict(0277);  // would even take the owner's write bit away
        // The mask is ignored here too: masked, 0600 & ~0277 would have been 0400.
        ASSERT_TRUE(write_file_atomically(path, "y", 0600, ModeRule::Exact));
        EXPECT_EQ(file_mode(path), 0600U);
    }
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"state.json"}));  // no temporary file left
}

TEST(WriteFileAtomically, FailureLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const auto path = dir / "state.json";
    write_text(path, "old content");
    {
        FileSizeLimit limit(4);  // the write of the temporary file fails part-way
        // Only 4 bytes fit, so the write fails with EFBIG while the original file is still in
        // place.
        auto written = write_file_atomically(path, "new content that does not fit", 0600);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().value(), EFBIG);
    }
    // The old content survives and the folder holds only the target, so the temporary was removed.
    EXPECT_EQ(read_text(path), "old content");
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"state.json"}));
}

TEST(WriteFileAtomically, ReportsTheSystemErrorOfTheTarget) {
    TempDir dir;
    // A missing parent folder fails with ENOENT rather than being created.
    auto no_dir = write_file_atomically(dir / "missing" / "f", "x", 0600);
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().value(), ENOENT);

    std::filesystem::create_directory(dir / "taken");
    write_text(dir / "taken" / "inside", "keep");
    // A non-empty directory at the target name is refused: its contents are kept and no temporary
    // remains.
    auto over_dir = write_file_atomically(dir / "taken", "x", 0600);
    ASSERT_FALSE(over_dir);
    EXPECT_EQ(read_text(dir / "taken" / "inside"), "keep");
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"taken"}));
}

TEST(MakeDirectories, MakesParentsAndAcceptsExisting) {
    TempDir dir;
    UmaskGuard mask(022);
    const auto deep = dir / "a" / "b" / "c";
    // Every missing level is created, and with umask 022 each new folder is 0700.
    ASSERT_TRUE(make_directories(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_EQ(file_mode(dir / "a"), 0700U);
    EXPECT_EQ(file_mode(deep), 0700U);
    // A directory that already exists counts as success.
    EXPECT_TRUE(make_directories(deep));  // already there

    write_text(dir / "file", "x");
    // A regular file along the path gives ENOTDIR; the target itself being a file gives EEXIST.
    auto below_file = make_directories(dir / "file" / "sub");
    ASSERT_FALSE(below_file);
    EXPECT_EQ(below_file.error().value(), ENOTDIR);
    auto at_file = make_directories(dir / "file");
    ASSERT_FALSE(at_file);
    EXPECT_EQ(at_file.error().value(), EEXIST);
}

TEST(MakeDirectories, EveryFolderMadeIsPrivateWhateverTheMaskAndExistingOnesKeepTheirMode) {
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        TempDir dir;
        std::filesystem::create_directory(dir / "shared");
        ::chmod((dir / "shared").c_str(), 0777);
        UmaskGuard guard(mask);
        // 0777 is asked for, yet each new folder is 0700 under umasks 0, 022 and 077, while the
        // existing shared folder keeps its 0777.
        ASSERT_TRUE(make_directories(dir / "shared" / "a" / "b", 0777));
        EXPECT_EQ(file_mode(dir / "shared"), 0777U);
        EXPECT_EQ(file_mode(dir / "shared" / "a"), 0700U);
        EXPECT_EQ(file_mode(dir / "shared" / "a" / "b"), 0700U);
    }
}

TEST(RemoveFile, MissingIsSuccess) {
    TempDir dir;
    write_text(dir / "f", "x");
    EXPECT_TRUE(remove_file(dir / "f"));
    EXPECT_FALSE(std::filesystem::exists(dir / "f"));
    // Removing a file that is no longer there succeeds; a directory is refused with EISDIR.
    EXPECT_TRUE(remove_file(dir / "f"));

    std::filesystem::create_directory(dir / "d");
    auto directory = remove_file(dir / "d");
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().value(), EISDIR);
}

// On a read-only file system unlink fails with EROFS before it looks the name up: a file that is
// not there still counts as removed, and one that is there is reported.
TEST(RemoveFile, AMissingFileOnAReadOnlyFileSystemCountsAsRemoved) {
    TempDir dir;
    write_text(dir / "present", "x");
    const std::string folder = dir.path().string();
    const auto missing = dir / "missing";
    const auto present = dir / "present";
    // Exit statuses of the child.
    constexpr int kAsExpected = 0;
    constexpr int kNoMount = 10;
    constexpr int kMissingFailed = 11;
    constexpr int kPresentNotRefused = 12;
    // The mount changes happen in a forked child, so the test process keeps its ordinary view of
    // the folder; the child reports only through its exit status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Making / recursively private keeps the bind mount and its read-only remount from spreading
    // to other namespaces; a bind mount becomes read-only only through a second, remounting call.
    if (child == 0) {
        // A mount namespace of its own: the read-only view of the folder is this child's alone.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                0) {
            ::_exit(kNoMount);
        }
        // The missing name must count as removed even though unlink fails with EROFS; _exit leaves
        // without running exit handlers or flushing streams inherited from the parent.
        if (!remove_file(missing)) ::_exit(kMissingFailed);
        const auto refused = remove_file(present);
        ::_exit(!refused && refused.error().value() == EROFS ? kAsExpected : kPresentNotRefused);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // Failure to set up the mounts, as happens without root, skips the test rather than failing
    // it.
    if (WEXITSTATUS(status) == kNoMount) {
        GTEST_SKIP() << "needs a mount namespace of its own (root) to make a folder read-only";
    }
    EXPECT_EQ(WEXITSTATUS(status), kAsExpected);
    // The file the child could not remove is still there with its content.
    EXPECT_EQ(read_text(present), "x");
}

TEST(ReadFile, AFileOverTheLimitIsRefusedUnread) {
    TempDir dir;
    const struct {
        const char* name;
        off_t size;
        int error;  // 0: read whole
    } rows[] = {
        {"at the limit", static_cast<off_t>(kReadLimit), 0},
        {"one byte over", static_cast<off_t>(kReadLimit) + 1, EFBIG},
        {"sparse 4 GiB", off_t{4} << 30, EFBIG},
    };
    // All rows reuse one path, emptied and then truncated up to the size, so the 4 GiB row makes a
    // sparse file without writing its bytes. Exactly kReadLimit bytes are read whole; one byte
    // more is refused with EFBIG, and so is the 4 GiB file.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = dir / "big";
        write_text(path, "");
        ASSERT_EQ(::truncate(path.c_str(), row.size), 0);
        auto bytes = read_file(path);
        if (row.error == 0) {
            ASSERT_TRUE(bytes);
            EXPECT_EQ(bytes->size(), static_cast<std::size_t>(row.size));
        } else {
            ASSERT_FALSE(bytes);
            EXPECT_EQ(bytes.error().value(), row.error);
        }
    }
}

// Each row links `state.json` to a target; a write must replace the target and keep the link.
TEST(WriteFileAtomically, ThroughASymbolicLinkReplacesTheTargetAndKeepsTheLink) {
    const struct {
        const char* name;
        const char* link_text;  // what state.json points at, relative to the link's folder
        const char* hop;        // an intermediate link (folder-relative), or null
        const char* target;     // where the content ends up, relative to the scratch folder
        bool target_exists;
    } rows[] = {
        {"relative", "elsewhere/real.json", nullptr, "elsewhere/real.json", true},
        {"chain of two links", "hop.json", "elsewhere/real.json", "elsewhere/real.json", true},
        {"dangling", "elsewhere/new.json", nullptr, "elsewhere/new.json", false},
    };
    // Rows: a relative link, a link to a second link, and a link whose target does not exist yet,
    // which the write creates.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        std::filesystem::create_directory(dir / "elsewhere");
        if (row.target_exists) {
            write_text(dir / row.target, "old");
            ::chmod((dir / row.target).c_str(), 0644);
        }
        if (row.hop != nullptr) std::filesystem::create_symlink(row.hop, dir / "hop.json");
        std::filesystem::create_symlink(row.link_text, dir / "state.json");

        // Exact 0600 narrows the target's 0644; the link text is unchanged, and reading through
        // the link gives the new content.
        ASSERT_TRUE(write_file_atomically(dir / "state.json", "new", 0600, ModeRule::Exact));
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "state.json"));
        EXPECT_EQ(std::filesystem::read_symlink(dir / "state.json"), row.link_text);
        EXPECT_EQ(read_text(dir / row.target), "new");
        EXPECT_EQ(file_mode(dir / row.target), 0600U);
        EXPECT_EQ(read_text(dir / "state.json"), "new");
        // The temporary file lived in the target's folder and is gone from both.
        EXPECT_EQ(dir.entries().count("elsewhere"), 1U);
        for (const auto& entry : std::filesystem::directory_iterator(dir / "elsewhere")) {
            // Temporary names contain .tmp-, the marker that remove_leftovers matches.
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos);
        }
    }
}

// When the link points at a fifo or a directory, the write puts a regular file where the link was
// and leaves the special file as it was.
TEST(WriteFileAtomically, ALinkToAnythingButARegularFileIsReplacedItself) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::function<bool(const std::filesystem::path&)> unchanged;
    } rows[] = {
        {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         [](const std::filesystem::path& p) { return std::filesystem::is_fifo(p); }},
        {"directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
         [](const std::filesystem::path& p) { return std::filesystem::is_directory(p); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        row.make(dir / "special");
        std::filesystem::create_symlink("special", dir / "state.json");
        ASSERT_TRUE(write_file_atomically(dir / "state.json", "new", 0600, ModeRule::Exact));
        EXPECT_TRUE(
            std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "state.json")));
        EXPECT_EQ(read_text(dir / "state.json"), "new");
        EXPECT_TRUE(row.unchanged(dir / "special"));
    }
}

// Two links naming each other fail with ELOOP, and no temporary or new file appears beside them.
TEST(WriteFileAtomically, ALinkLoopFailsAndChangesNothing) {
    TempDir dir;
    std::filesystem::create_symlink("b.json", dir / "a.json");
    std::filesystem::create_symlink("a.json", dir / "b.json");
    auto written = write_file_atomically(dir / "a.json", "x", 0600);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().value(), ELOOP);
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"a.json", "b.json"}));
}

// A file of this user's that a link planted by someone else points at.
class Victim {
  public:
    // The victim file sits in its own 0700 folder with mode 0640, so a write through a link or a
    // mode change shows up in expect_unchanged.
    explicit Victim(const TempDir& dir) : path_(dir / "victim" / "notes.txt") {
        std::filesystem::create_directory(path_.parent_path());
        ::chmod(path_.parent_path().c_str(), 0700);
        write_text(path_, kText);
        ::chmod(path_.c_str(), 0640);
    }
    const std::filesystem::path& path() const { return path_; }
    void expect_unchanged() const {
        EXPECT_EQ(read_text(path_), kText);
        EXPECT_EQ(file_mode(path_), 0640U);
    }

  private:
    static constexpr const char* kText = "the victim's own lines\n";
    std::filesystem::path path_;
};

// Each row puts links to the victim at folder/state.json and folder/app.log in a way that makes
// them links never to follow: another user made them, or could have changed them since.
TEST(WriteFileAtomically, ALinkThatAnotherUserMadeOrCouldChangeIsReplacedNeverWrittenThrough) {
    // Giving files and folders to another user with chown and lchown needs root, so the test skips
    // otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give links and folders to another user";
    using Path = const std::filesystem::path&;
    const uid_t other = test_support::kOtherUser;
    const auto link_to = [](Path target, Path link) {
        std::filesystem::create_symlink(target, link);
    };
    const struct {
        const char* name;
        mode_t folder_mode;
        uid_t folder_owner;
        std::function<void(Path folder, Path link, Path victim)> plant;
    } rows[] = {
        {"another user's link in a private folder", 0700, 0,
         [&](Path, Path link, Path victim) {
             link_to(victim, link);
             // lchown changes the owner of the link itself, not of the victim it points at.
             ASSERT_EQ(::lchown(link.c_str(), other, other), 0);
         }},
        {"own link in a folder everyone may write", 01777, 0,
         [&](Path, Path link, Path victim) { link_to(victim, link); }},
        {"own link in a folder its group may write", 0770, 0,
         [&](Path, Path link, Path victim) { link_to(victim, link); }},
        {"own link in another user's folder", 0755, other,
         [&](Path, Path link, Path victim) { link_to(victim, link); }},
        {"own link to another user's link", 0700, 0,
         [&](Path folder, Path link, Path victim) {
             // The hop lives in a sticky shared folder beside home and belongs to another user;
             // the link in home points at the hop, not at the victim.
             const auto hop = folder.parent_path() / "shared" / link.filename();
             std::filesystem::create_directories(hop.parent_path());
             ::chmod(hop.parent_path().c_str(), 01777);
             link_to(victim, hop);
             ASSERT_EQ(::lchown(hop.c_str(), other, other), 0);
             link_to(hop, link);
         }},
    };
    // Rows: another user's link in a private folder, and this user's own link in a sticky folder
    // everyone may write (01777), in a folder its group may write (0770), in another user's
    // folder, or pointing at another user's link.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const Victim victim(dir);
        const auto folder = dir / "home";
        std::filesystem::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), row.folder_mode), 0);
        ASSERT_EQ(::chown(folder.c_str(), row.folder_owner, row.folder_owner), 0);
        // Both names get links of the same kind, one for the atomic write and one for append_file.
        row.plant(folder, folder / "state.json", victim.path());
        row.plant(folder, folder / "app.log", victim.path());

        // Both calls succeed by replacing the link: the victim keeps its text and mode, each name
        // becomes a regular file, and the log holds only the new line.
        ASSERT_TRUE(write_file_atomically(folder / "state.json", "new", 0666));
        ASSERT_TRUE(append_file(folder / "app.log", "line\n", 0666));
        victim.expect_unchanged();
        for (const char* name : {"state.json", "app.log"}) {
            EXPECT_TRUE(
                std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / name)))
                << name;
        }
        EXPECT_EQ(read_text(folder / "state.json"), "new");
        EXPECT_EQ(read_text(folder / "app.log"), "line\n");
    }
}

// A link this user made in a folder of its own is followed, as before; the file it names keeps a
// mode no wider than it had, and is appended to in place.
TEST(WriteFileAtomically, AnOwnLinkInAPrivateFolderIsFollowedAndItsTargetNeverWidened) {
    TempDir dir;
    // Umask 0 keeps the mask out of the way, so each row shows the effect of the mode rule alone.
    UmaskGuard open_mask(0);
    std::filesystem::create_directory(dir / "elsewhere");
    const struct {
        const char* name;
        mode_t before;
        mode_t mode;
        ModeRule rule;
        mode_t after;
    } rows[] = {
        {"masked mode wider than the file", 0640, 0666, ModeRule::MaskedByUmask, 0640},
        {"exact mode wider than the file", 0600, 0644, ModeRule::Exact, 0600},
        {"exact mode narrower than the file", 0666, 0600, ModeRule::Exact, 0600},
    };
    // Each row expects the narrower of the file's old mode and the mode asked: 0640 stays 0640
    // though 0666 is asked, 0600 stays 0600 against an exact 0644, and 0666 narrows to an exact
    // 0600.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto target = dir / "elsewhere" / "real.json";
        write_text(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), row.before), 0);
        // The link from the previous row is removed first; on the first row there is none, and
        // remove just returns false.
        std::filesystem::remove(dir / "state.json");
        std::filesystem::create_symlink(target, dir / "state.json");
        ASSERT_TRUE(write_file_atomically(dir / "state.json", "new", row.mode, row.rule));
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "state.json"));
        EXPECT_EQ(read_text(target), "new");
        EXPECT_EQ(file_mode(target), row.after);
    }

    write_text(dir / "elsewhere" / "app.log", "first\n");
    std::filesystem::create_symlink(dir / "elsewhere" / "app.log", dir / "app.log");
    // Appending through the link writes to the target in place: the link stays and the target
    // gains the second line.
    ASSERT_TRUE(append_file(dir / "app.log", "second\n", 0666));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "app.log"));
    EXPECT_EQ(read_text(dir / "elsewhere" / "app.log"), "first\nsecond\n");
}

// Only hidden regular files named .credential.json.tmp- followed by digits, a dash and digits are
// deleted; each near miss listed below must stay.
TEST(RemoveLeftovers, DeletesOnlyOurOwnTemporaryFilesOfThatName) {
    TempDir dir;
    write_text(dir / "credential.json", "current");
    const std::set<std::string> leftovers = {
        ".credential.json.tmp-1234-0",
        ".credential.json.tmp-99999-17",
    };
    const std::set<std::string> kept_files = {
        "credential.json",
        ".credential.json.tmp-",       // no numbers
        ".credential.json.tmp-12-",    // no counter
        ".credential.json.tmp-12-3x",  // more than the pattern
        ".credential.json.tmp-1-2-3",  // one group too many
        ".shell-state.json.tmp-1-2",   // another file's temporary
        "credential.json.tmp-1-2",     // not hidden
        ".credential.json.bak",
    };
    for (const auto& name : leftovers) write_text(dir / name, "token");
    for (const auto& name : kept_files) {
        if (name != "credential.json") write_text(dir / name, "keep");
    }
    // Matching names that are not regular files stay too.
    std::filesystem::create_directory(dir / ".credential.json.tmp-5-5");
    std::filesystem::create_symlink("credential.json", dir / ".credential.json.tmp-6-6");

    // The current file and every kept name survive, including the matching directory and the
    // matching link.
    remove_leftovers(dir / "credential.json");
    std::set<std::string> expected = kept_files;
    expected.insert(".credential.json.tmp-5-5");
    expected.insert(".credential.json.tmp-6-6");
    EXPECT_EQ(dir.entries(), expected);
    EXPECT_EQ(read_text(dir / "credential.json"), "current");
}

// The target's folder may be anyone's: a link there, even one of this user's, never leads the
// removal out of the folder of the name it was given.
TEST(RemoveLeftovers, ALinkedFileIsClearedOnlyInItsOwnFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir / "elsewhere");
    write_text(dir / "elsewhere" / "real.json", "current");
    // credential.json is a link into elsewhere; one leftover, named after the link, sits next to
    // it, and another, named after the target, sits in elsewhere.
    std::filesystem::create_symlink("elsewhere/real.json", dir / "credential.json");
    write_text(dir / ".credential.json.tmp-1-1", "token");
    write_text(dir / "elsewhere" / ".real.json.tmp-2-2", "not ours to judge");

    remove_leftovers(dir / "credential.json");
    // Only the leftover beside the link is deleted, and the link still resolves to the current
    // content.
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"credential.json", "elsewhere"}));
    EXPECT_EQ(read_text(dir / "elsewhere" / ".real.json.tmp-2-2"), "not ours to judge");
    EXPECT_EQ(read_text(dir / "credential.json"), "current");
}

// Each append adds one write after the existing content: two calls give "one\ntwo\n", and the new
// file is created as 0666 & ~022 = 0644.
TEST(AppendFile, AppendsOneWriteAndCreatesTheFile) {
    TempDir dir;
    UmaskGuard mask(022);
    ASSERT_TRUE(append_file(dir / "log", "one\n", 0666));
    ASSERT_TRUE(append_file(dir / "log", "two\n", 0666));
    EXPECT_EQ(read_text(dir / "log"), "one\ntwo\n");
    EXPECT_EQ(file_mode(dir / "log"), 0644U);

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    auto to_fifo = append_file(dir / "fifo", "x", 0666);  // no reader: fails, does not wait
    ASSERT_FALSE(to_fifo);
    // ENXIO is what POSIX gives for a non-blocking write-only open of a fifo that has no reader.
    EXPECT_EQ(to_fifo.error().value(), ENXIO);
}

}  // namespace
}  // namespace corvane::core::fs_util
