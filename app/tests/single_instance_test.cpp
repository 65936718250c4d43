/*
 * Tests a guard that keeps one running instance per user and application, and the launch messages
 * it carries. The first launch to start becomes Primary: it listens on a Unix socket and hands
 * each later launch's message to a callback. Later launches become Secondary and deliver their
 * message over that socket. The guard is switched off with a text reason when the folder or the
 * names in it are unusable or held by someone else. Inbox collects delivered messages, Peer plays
 * a raw or misbehaving client, and StuckInstance plays a listener that takes nothing. Tests that
 * need a second user fork, switch user as root, and skip when they cannot.
 */
#include "corvane/app/single_instance.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "corvane/test_support/files.h"
#include "corvane/test_support/other_user.h"
#include "corvane/test_support/process_usage.h"
#include "corvane/test_support/temp_dir.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using Role = SingleInstance::Role;
using namespace std::string_literals;

// A message is the working directory, two zero bytes, then the arguments joined by single zeros,
// with no zero at the end. For example, "/w" with {"a", "", "b"} gives "/w\0\0a\0\0b": an empty
// argument shows up as a double zero after the first one. The later rows check that ill-formed
// UTF-8 is replaced while well-formed multi-byte text passes through unchanged.
TEST(InstanceMessage, EncodesCwdTwoZerosThenArgumentsJoinedByZero) {
    // Each case keeps its bytes in a std::string built with the s suffix, so the embedded zeros
    // stay part of the value instead of ending a C string.
    struct Row {
        const char* name;
        std::string cwd;
        std::vector<std::string> args;
        std::string bytes;
    };
    const std::vector<Row> rows = {
        {"two arguments",
         "/home/u",
         {"/usr/bin/corvane", "--minimized"},
         "/home/u\0\0/usr/bin/corvane\0--minimized"s},
        {"one argument", "/", {"corvane"}, "/\0\0corvane"s},
        {"no arguments", "/w", {}, "/w\0\0"s},
        {"empty argument kept", "/w", {"a", "", "b"}, "/w\0\0a\0\0b"s},
        {"invalid UTF-8 replaced",
         "/w\xff",
         {"a\xc3", "ok"},
         "/w\xEF\xBF\xBD\0\0a\xEF\xBF\xBD\0ok"s},
        {"valid UTF-8 kept", "/数据", {"é", "\xF0\x9F\x98\x80"}, "/数据\0\0é\0\xF0\x9F\x98\x80"s},
        // One replacement per maximal ill-formed subsequence.
        {"truncated sequence is one", "/", {"a\xF0\x9F\x98"}, "/\0\0a\xEF\xBF\xBD"s},
        {"bad second byte splits", "/", {"\xE0\x80"}, "/\0\0\xEF\xBF\xBD\xEF\xBF\xBD"s},
        {"surrogate is three", "/", {"\xED\xA0\x80"}, "/\0\0\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"s},
        {"overlong is two", "/", {"\xC0\xAF"}, "/\0\0\xEF\xBF\xBD\xEF\xBF\xBD"s},
    };
    for (const Row& row : rows) {
        // Names the row in any failure message, so a failing case in the table can be identified.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(encode_instance_message(row.cwd, row.args), row.bytes);
    }
}

// Decoding takes everything before the first double zero as the directory, then splits the rest at
// every zero. So "a\0\0b" after the separator gives "a", "", "b". An empty rest gives no
// arguments, not one empty argument. Input without a separator is all directory, and a trailing
// zero yields a trailing empty argument.
TEST(InstanceMessage, DecodeSplitsAtFirstTwoZerosThenEveryZero) {
    struct Row {
        const char* name;
        std::string bytes;
        InstanceMessage message;
    };
    const std::vector<Row> rows = {
        {"usual", "/home/u\0\0corvane\0--minimized"s, {"/home/u", {"corvane", "--minimized"}}},
        {"no arguments", "/w\0\0"s, {"/w", {}}},
        {"empty argument kept", "/w\0\0a\0\0b"s, {"/w", {"a", "", "b"}}},
        {"no separator", "/only-cwd"s, {"/only-cwd", {}}},
        {"empty", ""s, {"", {}}},
        {"trailing zero", "/w\0\0a\0"s, {"/w", {"a", ""}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decode_instance_message(row.bytes), row.message);
    }
}

// The identifier's dots and dashes become underscores and "_si.sock" is appended. The folder is
// /tmp unless a second argument names another one, as with "/run/x" here.
TEST(InstanceSocketPath, ReplacesDashesAndDotsInTheIdentifier) {
    EXPECT_EQ(instance_socket_path("app.corvane-desk.top"),
              fs::path("/tmp/app_corvane_desk_top_si.sock"));
    EXPECT_EQ(instance_socket_path("a.b", "/run/x"), fs::path("/run/x/a_b_si.sock"));
}

// Collects the messages a running instance receives.
class Inbox {
  public:
    // Returns a callback that holds a pointer to this Inbox, so the Inbox must outlive every
    // instance that may call it. Calls can come from the instance's listening thread, so each push
    // happens under the lock and then wakes any waiter.
    SingleInstance::Callback callback() {
        return [this](InstanceMessage message) {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(message));
            changed_.notify_all();
        };
    }
    // Waits until `count` messages have arrived (bounded so a fault fails instead of hanging).
    std::vector<InstanceMessage> wait_for(std::size_t count) {
        // The predicate is checked under the lock, so a wakeup without a new message does not end
        // the wait. After 30 s the wait ends anyway, and the caller's comparison then fails on a
        // short list.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30),
                          [&] { return messages_.size() >= count; });
        // Returns a copy of every message received so far, not only the ones received during this
        // wait.
        return messages_;
    }
    // Takes a snapshot without waiting. It is used where a test expects nothing to have arrived.
    std::vector<InstanceMessage> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    // Guards messages_, which the callback and the test thread both touch.
    std::mutex mutex_;
    // Signalled after each push, so wait_for re-checks the count.
    std::condition_variable changed_;
    std::vector<InstanceMessage> messages_;
};

// A typical launch, used as the message sent and as the message expected at the receiving end.
const InstanceMessage kLaunch{"/home/u", {"/usr/bin/corvane", "--minimized"}};

// What a start came to, as a text that a failed check prints whole: the role, or why the guard is
// off.
const std::string kPrimary = "primary";
const std::string kSecondary = "secondary";
// Turns a start result into text, either "primary", "secondary" or "off: " plus the error, so a
// failed EXPECT_EQ shows the guard's reason in full.
std::string outcome(const Expected<Role, std::string>& started) {
    if (!started) return "off: " + started.error();
    return *started == Role::Primary ? kPrimary : kSecondary;
}

// Options for the given folder with the second member left empty. Tests that inject a PeerUid fill
// that same position.
SingleInstance::Options in(const fs::path& dir) {
    return {dir, {}};
}

// A socket file that nobody accepts on, as a crashed instance leaves behind.
void leave_stale_socket(const fs::path& path) {
    // An ASSERT in a void helper returns only from the helper, so a failed bind is reported but
    // the calling test goes on.
    ASSERT_TRUE(test_support::bind_socket_file(path)) << path;
}

// A raw client of the instance socket, for peers that misbehave. Closes its descriptor on exit.
class Peer {
  public:
    // If socket() fails, fd_ is -1, connect fails, and connected_ stays false.
    explicit Peer(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        // A connect on a Unix stream socket succeeds once the connection is queued on the
        // listener, before the instance accepts it.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~Peer() { close(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would kill the test. The result is true only when one call sends every byte. On a
    // blocking socket, that call waits while the instance is not reading.
    bool send(std::string_view bytes) const {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Whether the instance closed its end within a bound that only a fault reaches.
    bool closed_by_instance() const {
        // Waits up to 10 s for the descriptor to become readable. A non-blocking recv then returns
        // 0 on an orderly close or -1 on a reset. A byte actually received, or a timeout, counts
        // as not closed.
        pollfd p{fd_, POLLIN, 0};
        char byte = 0;
        return ::poll(&p, 1, 10'000) == 1 && ::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
    }
    void close() {
        // std::exchange stores -1 before closing, so an explicit close followed by the destructor
        // closes the descriptor only once.
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

  private:
    int fd_;
    bool connected_ = false;
};

// Peak resident memory of this process, from /proc.
std::size_t peak_resident_kib() {
    // The VmHWM line of /proc/self/status holds the peak resident set in kB. It covers the whole
    // process, including any instance running in it.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind with position 0 is a prefix test. std::stoul skips the spaces after the
        // 6-character key and stops at " kB". A missing line yields 0.
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
    }
    return 0;
}

// The second launch passes no callback. Its message must still reach the first instance's callback
// unchanged.
TEST(SingleInstanceConcurrency, SecondLaunchDeliversItsMessageToTheFirst) {
    TempDir dir;
    Inbox inbox;
    SingleInstance first("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(outcome(first.start({"/", {"corvane"}}, inbox.callback())), kPrimary);
    // Identifier "app.corvane.desktop" in folder dir gives dir/app_corvane_desktop_si.sock.
    EXPECT_EQ(first.socket_path(), dir.path() / "app_corvane_desktop_si.sock");

    SingleInstance second("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(outcome(second.start(kLaunch, {})), kSecondary);
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch});
}

// The stale socket file exists but nothing listens on it. The first start must find that out and
// take the name, or the second launch could not reach it.
TEST(SingleInstanceConcurrency, StaleSocketIsReplaced) {
    TempDir dir;
    const fs::path path = instance_socket_path("app.corvane.desktop", dir.path());
    leave_stale_socket(path);

    Inbox inbox;
    SingleInstance first("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(outcome(first.start(kLaunch, inbox.callback())), kPrimary);
    SingleInstance second("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(outcome(second.start(kLaunch, {})), kSecondary);
    EXPECT_EQ(inbox.wait_for(1).size(), 1u);
}

// Leaving the scope destroys the primary. Its destructor must remove the socket file so the next
// launch becomes primary.
TEST(SingleInstanceConcurrency, EndingTheRunningInstanceFreesTheName) {
    TempDir dir;
    {
        SingleInstance first("app.corvane.desktop", in(dir.path()));
        ASSERT_EQ(outcome(first.start(kLaunch, {})), kPrimary);
    }
    EXPECT_FALSE(fs::exists(instance_socket_path("app.corvane.desktop", dir.path())));
    SingleInstance next("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(outcome(next.start(kLaunch, {})), kPrimary);
}

// notify_running only tries to deliver. It must create nothing when the name is free, and it must
// leave a stale socket in place for start to deal with. It succeeds only once a primary is
// listening.
TEST(SingleInstanceConcurrency, TheProbeDeliversOnlyToARunningInstanceAndChangesNothing) {
    TempDir dir;
    const fs::path path = instance_socket_path("app.corvane.desktop", dir.path());
    SingleInstance probe("app.corvane.desktop", in(dir.path()));

    EXPECT_FALSE(probe.notify_running(kLaunch));  // nothing there
    EXPECT_FALSE(fs::exists(path));
    leave_stale_socket(path);
    EXPECT_FALSE(probe.notify_running(kLaunch));  // nobody accepts: left for the full guard
    // symlink_status inspects the name itself without following links, so this confirms the very
    // socket file is still there.
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::socket);

    Inbox inbox;
    SingleInstance first("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(outcome(first.start({"/", {"corvane"}}, inbox.callback())), kPrimary);
    EXPECT_TRUE(probe.notify_running(kLaunch));
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch});
}

// For each kind of file planted at the socket name, start must fail with an error that names the
// path and leave the file's type as it was. The symlink row shows the guard does not follow a link
// to a socket elsewhere.
TEST(SingleInstance, PathThatIsNotASocketIsLeftAloneAndNotListenedOn) {
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> plant;
    };
    const std::vector<Row> rows = {
        {"regular file", [](const fs::path& p) { std::ofstream(p) << "x"; }},
        {"directory", [](const fs::path& p) { fs::create_directory(p); }},
        {"symlink to a socket",
         [](const fs::path& p) {
             // The socket the link points to lies beside the expected name, under the suffix
             // ".real".
             leave_stale_socket(p.string() + ".real");
             fs::create_symlink(p.string() + ".real", p);
         }},
        {"fifo", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const fs::path path = instance_socket_path("app.corvane.desktop", dir.path());
        row.plant(path);
        // Recorded without following links, so a symlink is compared as a symlink.
        const auto before = fs::symlink_status(path).type();

        SingleInstance launch("app.corvane.desktop", in(dir.path()));
        const auto started = launch.start(kLaunch, {});
        // On an unexpected start, outcome prints the role that was taken.
        ASSERT_FALSE(started) << outcome(started);
        EXPECT_NE(started.error().find(path.string()), std::string::npos) << started.error();
        EXPECT_EQ(fs::symlink_status(path).type(), before);
    }
}

// The PeerUid hook is given an int and answers with a uid or an error text. A launch uses it to
// judge who owns the listener it reached. A different uid, or no answer at all, must make start
// fail with a reason instead of becoming secondary.
TEST(SingleInstanceConcurrency, ListenerOfAnotherUserIsNotTalkedTo) {
    TempDir dir;
    Inbox inbox;
    SingleInstance running("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(outcome(running.start(kLaunch, inbox.callback())), kPrimary);

    struct Row {
        const char* name;
        SingleInstance::PeerUid peer;
    };
    const std::vector<Row> rows = {
        {"other uid", [](int) -> Expected<uid_t, std::string> { return ::geteuid() + 1; }},
        {"unknown uid",
         [](int) -> Expected<uid_t, std::string> {
             return unexpected("peer credentials: EPERM"s);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only this launch gets the fake hook. The running instance keeps its default options.
        SingleInstance launch("app.corvane.desktop", {dir.path(), row.peer});
        const auto started = launch.start(kLaunch, {});
        ASSERT_FALSE(started) << outcome(started);
        EXPECT_FALSE(started.error().empty());
    }
    // The running instance keeps its socket and still hears its own user's launches. A refused
    // peer sends nothing, so whatever it delivered carries no arguments.
    SingleInstance mine("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(outcome(mine.start(kLaunch, {})), kSecondary);
    bool got_launch = false;
    for (int i = 0; i < 3 && !got_launch; ++i) {
        for (const auto& m : inbox.wait_for(static_cast<std::size_t>(i) + 1)) {
            if (m == kLaunch) {
                got_launch = true;
            } else {
                EXPECT_TRUE(m.args.empty());
            }
        }
    }
    EXPECT_TRUE(got_launch);
}

// An error reads as the step, the path, the system's error text, then " (os error N)" with the
// errno value. The three rows fail at the folder (ENOENT, ENOTDIR) or at the lock file (EISDIR).
TEST(SingleInstance, ASystemErrorNamesTheStepThenTheErrorTextAndNumber) {
    TempDir dir;
    const fs::path file = dir.path() / "plain-file";
    std::ofstream(file) << "x";
    const fs::path lock_as_folder = dir.path() / "lock-as-folder";
    // A directory at the lock file's name makes opening the lock fail, while the folder itself is
    // usable.
    fs::create_directories(lock_as_folder / "app_corvane_desktop_si.lock");
    const struct {
        const char* name;
        fs::path folder;
        std::string error;
    } rows[] = {
        {"missing folder", dir.path() / "missing",
         "folder " + (dir.path() / "missing").string() +
             ": No such file or directory (os error 2)"},
        {"file as folder", file, "folder " + file.string() + ": Not a directory (os error 20)"},
        {"folder as lock", lock_as_folder,
         "lock " + (lock_as_folder / "app_corvane_desktop_si.lock").string() +
             ": Is a directory (os error 21)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SingleInstance launch("app.corvane.desktop", in(row.folder));
        EXPECT_EQ(outcome(launch.start(kLaunch, {})), "off: " + row.error);
    }
}

// XDG_RUNTIME_DIR is used only when it names an absolute path to a real directory, not a link,
// owned by this user with no access for group or others. Every other value, including empty or
// unset, falls back to /tmp. A folder owned by another user is checked only when running as root,
// since only root can chown.
TEST(InstanceDir, TheSessionRuntimeFolderOnlyWhenItIsThisUsersAndPrivate) {
    TempDir dir;
    // chmod runs after creation because create_directory's mode is reduced by the umask.
    const auto folder = [&](const char* name, mode_t mode) {
        fs::create_directory(dir / name);
        ::chmod((dir / name).c_str(), mode);
        return (dir / name).string();
    };
    const std::string private_folder = folder("private", 0700);
    const std::string open_folder = folder("open", 0755);
    fs::create_directory_symlink(private_folder, dir / "link");
    std::ofstream(dir / "file") << "x";
    struct Row {
        const char* name;
        std::optional<std::string> value;
        fs::path expected;
    };
    std::vector<Row> rows = {
        {"unset", std::nullopt, "/tmp"},
        {"empty", "", "/tmp"},
        {"a private folder of this user", private_folder, private_folder},
        {"a folder others may enter", open_folder, "/tmp"},
        {"a link to a private folder", (dir / "link").string(), "/tmp"},
        {"a file", (dir / "file").string(), "/tmp"},
        {"missing", (dir / "missing").string(), "/tmp"},
        {"relative", "private", "/tmp"},
    };
    if (::geteuid() == 0) {
        const std::string theirs = folder("theirs", 0700);
        ASSERT_EQ(::chown(theirs.c_str(), test_support::kOtherUser, test_support::kOtherUser), 0);
        rows.push_back({"another user's private folder", theirs, "/tmp"});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto env = [&](std::string_view name) -> std::optional<std::string> {
            if (name == "XDG_RUNTIME_DIR") return row.value;
            return std::nullopt;
        };
        EXPECT_EQ(instance_dir(env), row.expected);
    }
}

// Where the names go by the folder given: straight into one that only this user may write; into a
// folder of the user's own, made private, in a shared sticky one (as /tmp); nowhere in one whose
// names anyone may replace.
TEST(SingleInstance, TheNamesGoWhereNoOtherUserCanMakeOrSwapThem) {
    const std::string stem = "app_corvane_desktop_si";
    // The per-user folder name, stem plus "_" plus the effective uid. For uid 1000 it is
    // app_corvane_desktop_si_1000.
    const std::string own = stem + "_" + std::to_string(::geteuid());
    struct Row {
        const char* name;
        mode_t mode;
        std::function<void(const fs::path& dir)> prepare;
        // The folder where the names are expected to go.
        std::string
            folder;  // relative to the folder given, "." for itself; empty: the guard is off
    };
    const std::vector<Row> rows = {
        {"private", 0700, {}, "."},
        {"readable by others", 0755, {}, "."},
        {"shared and sticky", 01777, {}, own},
        {"shared and sticky, the user's own folder left open", 01777,
         [&](const fs::path& dir) {
             fs::create_directory(dir / own);
             ::chmod((dir / own).c_str(), 0777);
         },
         own},
        {"shared and not sticky", 0777, {}, ""},
        {"group-writable and not sticky", 0770, {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        // The mode is set explicitly after TempDir has made the folder, so the row's bits apply
        // exactly.
        ASSERT_EQ(::chmod(dir.path().c_str(), row.mode), 0);
        // The open-folder row makes the per-user folder with mode 0777 before start. The start
        // must still leave it 0700, as checked below.
        if (row.prepare) row.prepare(dir.path());
        Inbox inbox;
        SingleInstance first("app.corvane.desktop", in(dir.path()));
        const auto started = first.start(kLaunch, inbox.callback());
        if (row.folder.empty()) {
            EXPECT_EQ(outcome(started),
                      "off: " + dir.path().string() + " lets other users replace the names in it");
            continue;
        }
        ASSERT_EQ(outcome(started), kPrimary);
        // lexically_normal turns dir/"." into dir, so "." rows compare equal to the paths the
        // guard reports.
        const fs::path folder = (dir / row.folder).lexically_normal();
        EXPECT_EQ(first.socket_path().lexically_normal(), folder / (stem + ".sock"));
        EXPECT_EQ(first.lock_path().lexically_normal(), folder / (stem + ".lock"));
        ASSERT_TRUE(fs::exists(fs::symlink_status(folder)));
        // Only a folder the guard uses inside the given one must be private. A folder the guard
        // writes into directly keeps its own mode.
        if (row.folder != ".") {
            EXPECT_EQ(test_support::file_mode(folder), 0700u);
        }
        SingleInstance second("app.corvane.desktop", in(dir.path()));
        EXPECT_EQ(outcome(second.start(kLaunch, {})), kSecondary);
        EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch});
    }
}

// Each row leaves something of another user in a folder that everyone may write (as /tmp): at the
// names that guards used to take there, and at the name of this user's own folder. Two launches of
// this user then make exactly one running instance, in the folder of their own; or, where the
// other user holds that folder's name, both say that the guard is off, with the name and its owner,
// and touch nothing of theirs.
TEST(SingleInstanceConcurrency, NamesHeldByAnotherUserLeaveThisUserOneInstanceOrSaySo) {
    // The per-user folder name, the same as in the test above.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const uid_t other = test_support::kOtherUser;
    const std::string stem = "app_corvane_desktop_si";
    const std::string own = stem + "_" + std::to_string(::geteuid());
    // What the other user leaves at a name; true when done.
    using Make = std::function<bool(const fs::path&)>;
    const Make stale_socket = test_support::bind_socket_file;
    const Make file = [](const fs::path& path) {
        // O_EXCL makes this fail if anything already holds the name, so a row reports when a plant
        // did not happen.
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644) >= 0;
    };
    const Make folder = [](const fs::path& path) { return ::mkdir(path.c_str(), 0755) == 0; };
    // A folder open to everyone, already holding a socket and a lock at the names inside.
    const Make open_folder = [&](const fs::path& path) {
        return ::mkdir(path.c_str(), 0777) == 0 && ::chmod(path.c_str(), 0777) == 0 &&
               stale_socket(path / (stem + ".sock")) && file(path / (stem + ".lock"));
    };
    // Makes a folder of the other user at path plus ".theirs", with a symlink to it at path.
    const Make link_to_theirs = [&](const fs::path& path) {
        return folder(path.string() + ".theirs") &&
               ::symlink((path.string() + ".theirs").c_str(), path.c_str()) == 0;
    };
    struct Plant {
        std::string name;
        Make make;
    };
    struct Row {
        const char* name;
        std::vector<Plant> plants;
        bool off;  // the other user holds the name of this user's own folder
    };
    // Four names in the shared folder, none of them the per-user folder itself. The launches must
    // work around all of them.
    const std::vector<Plant> shared_names = {{stem + ".sock", stale_socket},
                                             {stem + ".lock", file},
                                             {own + ".lock", file},
                                             {own + ".sock", folder}};
    const std::vector<Row> rows = {
        {"no one else", {}, false},
        {"a stale socket at the shared socket name", {{stem + ".sock", stale_socket}}, false},
        {"a lock file at the shared lock name", {{stem + ".lock", file}}, false},
        {"a folder at the shared socket name", {{stem + ".sock", folder}}, false},
        {"a lock file at the per-user lock name", {{own + ".lock", file}}, false},
        {"a folder at the per-user socket name", {{own + ".sock", folder}}, false},
        {"all four at once", shared_names, false},
        {"a folder at the name of the user's folder", {{own, folder}}, true},
        {"an open folder with a socket and a lock there", {{own, open_folder}}, true},
        {"a link to a folder of theirs there", {{own, link_to_theirs}}, true},
        {"a file there", {{own, file}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
        // Runs the plants as the other user, so every planted name belongs to them. Impossible
        // leads to a skip, and any other result except Done fails the test.
        const auto planted = test_support::run_as_user(other, [&] {
            for (const Plant& plant : row.plants) {
                if (!plant.make(dir / plant.name)) return false;
            }
            return true;
        });
        if (planted == test_support::AsUser::Impossible) {
            GTEST_SKIP() << "the system does not let this test become another user";
        }
        ASSERT_EQ(planted, test_support::AsUser::Done);
        // A listing of the folder before the launches. What the guard may add is compared against
        // it afterwards.
        const auto before = dir.entries();

        std::vector<std::string> notes;
        SingleInstance::Options options = in(dir.path());
        // Collects the guard's side notes. None are expected in any of these rows.
        options.note = [&notes](const std::string& line) { notes.push_back(line); };
        Inbox inbox;
        SingleInstance first("app.corvane.desktop", options);
        const std::string first_outcome = outcome(first.start(kLaunch, inbox.callback()));
        SingleInstance second("app.corvane.desktop", options);
        const std::string second_outcome = outcome(second.start(kLaunch, {}));
        EXPECT_TRUE(notes.empty());
        if (row.off) {
            // The owner has no account: the number names them.
            const std::string said =
                "off: " + (dir / own).string() + " belongs to uid " + std::to_string(other);
            EXPECT_EQ(first_outcome, said);
            EXPECT_EQ(second_outcome, said);
            // When the guard is off, it must not create anything, not even beside the other user's
            // entry.
            EXPECT_EQ(dir.entries(), before) << "something was made beside the other user's";
            struct stat info {};
            ASSERT_EQ(::lstat((dir / own).c_str(), &info), 0);
            // The other user's entry at the per-user folder's name is still theirs, so the guard
            // did not replace it.
            EXPECT_EQ(info.st_uid, other);
            continue;
        }
        ASSERT_EQ(first_outcome, kPrimary);
        EXPECT_EQ(second_outcome, kSecondary);
        EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch});
        // Even when the shared names are taken, both the socket and the lock go into this user's
        // own folder.
        EXPECT_EQ(first.socket_path(), dir / own / (stem + ".sock"));
        EXPECT_EQ(first.lock_path(), dir / own / (stem + ".lock"));
        // Apart from the per-user folder the guard made, the listing must match the one taken
        // before.
        auto after = dir.entries();
        after.erase(own);
        EXPECT_EQ(after, before) << "a name of the other user's was touched";
    }
}

// Another user's instance runs in the same shared folder: this user's launches make one instance
// of their own beside it, and it hears none of them.
TEST(SingleInstanceConcurrency, AnotherUsersRunningInstanceLeavesThisUserOneInstance) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run an instance as another user";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // Exit statuses of the child.
    constexpr int kHeardNothing = 0;
    constexpr int kNoSwitch = 10;
    constexpr int kNotPrimary = 11;
    constexpr int kHeardSomething = 12;
    // fork copies only the calling thread, so it happens before this test starts any thread of its
    // own.
    const pid_t child = ::fork();  // before any thread of this test
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const uid_t other = test_support::kOtherUser;
        // Supplementary groups are dropped and the gid is set while still root, because after
        // setuid the process could no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(other) != 0 || ::setuid(other) != 0) {
            ::_exit(kNoSwitch);
        }
        // Counted from the other user's listener thread while the main thread later reads it,
        // hence atomic.
        std::atomic<int> heard{0};
        SingleInstance theirs("app.corvane.desktop", in(dir.path()));
        const auto role = theirs.start(kLaunch, [&heard](const InstanceMessage&) { ++heard; });
        if (!role || *role != Role::Primary) {
            ::_exit(kNotPrimary);
        }
        (void)::write(ready[1], "r", 1);
        char byte = 0;
        (void)::read(release[0], &byte, 1);  // until the test is done
        // The instance is stopped explicitly, because _exit skips destructors.
        theirs.stop();
        ::_exit(heard == 0 ? kHeardNothing : kHeardSomething);
    }
    ::close(ready[1]);
    ::close(release[0]);
    // Waits up to 30 s for "r". If the child exits early, poll still reports the pipe, but read
    // returns 0, so running stays false.
    pollfd p{ready[0], POLLIN, 0};
    const bool started = ::poll(&p, 1, 30'000) == 1;
    char byte = 0;
    const bool running = started && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    // With the other user's instance listening in the same folder, this user's two launches must
    // still make a primary and a secondary of their own.
    if (running) {
        std::vector<std::string> notes;
        SingleInstance::Options options = in(dir.path());
        options.note = [&notes](const std::string& line) { notes.push_back(line); };
        Inbox inbox;
        SingleInstance first("app.corvane.desktop", options);
        EXPECT_EQ(outcome(first.start(kLaunch, inbox.callback())), kPrimary);
        SingleInstance second("app.corvane.desktop", options);
        EXPECT_EQ(outcome(second.start(kLaunch, {})), kSecondary);
        EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch});
        EXPECT_TRUE(notes.empty());
    }
    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // The exit status is checked after the child is reaped, so a skip leaves no zombie behind.
    if (WEXITSTATUS(status) == kNoSwitch) {
        GTEST_SKIP() << "the system does not let this test become another user";
    }
    EXPECT_TRUE(running);
    // kHeardNothing means the other user's callback never ran, so none of this user's launches
    // reached that instance.
    EXPECT_EQ(WEXITSTATUS(status), kHeardNothing);
}

TEST(SingleInstanceConcurrency, SimultaneousLaunchesMakeExactlyOneRunningInstance) {
    // Each round starts from a stale socket, the case where a launch removes a file: without the
    // lock, a late launch could remove the socket that an early one has just bound.
    constexpr int kLaunches = 8;
    // 20 rounds of 8 threads widen the window for a race between launches.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        leave_stale_socket(instance_socket_path("app.corvane.desktop", dir.path()));

        Inbox inbox;
        std::vector<std::unique_ptr<SingleInstance>> launches;
        launches.reserve(kLaunches);
        for (int i = 0; i < kLaunches; ++i) {
            launches.push_back(
                std::make_unique<SingleInstance>("app.corvane.desktop", in(dir.path())));
        }
        std::vector<std::string> roles(kLaunches);
        std::vector<std::thread> threads;
        threads.reserve(kLaunches);
        for (int i = 0; i < kLaunches; ++i) {
            // Each thread writes only its own element of roles, so no lock is needed there. The
            // join below makes the writes visible before the counts.
            threads.emplace_back([&, i] {
                roles[i] =
                    outcome(launches[i]->start({"/", {std::to_string(i)}}, inbox.callback()));
            });
        }
        for (auto& t : threads) t.join();

        ASSERT_EQ(std::count(roles.begin(), roles.end(), kPrimary), 1);
        ASSERT_EQ(std::count(roles.begin(), roles.end(), kSecondary), kLaunches - 1);
        // Only the seven secondaries deliver a message. The primary's own launch message does not
        // pass through its callback.
        EXPECT_EQ(inbox.wait_for(kLaunches - 1).size(), static_cast<std::size_t>(kLaunches - 1));
    }
}

TEST(SingleInstanceConcurrency, APeerThatStallsDelaysNoOtherLaunch) {
    TempDir dir;
    Inbox inbox;
    // A deadline far beyond the wait below: the launch must not wait for the stalled peers at all.
    SingleInstance::Options options = in(dir.path());
    // With a 10 minute deadline, the stalled peers are not dropped during the test. The second
    // launch is delivered within Inbox's 30 s bound only if the instance serves it without waiting
    // for them.
    options.message_deadline = std::chrono::minutes(10);
    SingleInstance running("app.corvane.desktop", options);
    ASSERT_EQ(outcome(running.start(kLaunch, inbox.callback())), kPrimary);

    // One peer that has said nothing, one that stopped half-way; both keep their connection open.
    Peer silent(running.socket_path());
    Peer halfway(running.socket_path());
    ASSERT_TRUE(silent.connected() && halfway.connected());
    // The cwd, the separator and part of an argument. The peer neither closes nor shuts down
    // writing, so its message stays unfinished.
    ASSERT_TRUE(halfway.send("/home/other\0\0corv"s));

    SingleInstance second("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(outcome(second.start(kLaunch, {})), kSecondary);
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch})
        << "delivered while both stall";
}

TEST(SingleInstanceConcurrency, APeerPastItsDeadlineIsDroppedUnread) {
    TempDir dir;
    Inbox inbox;
    SingleInstance::Options options = in(dir.path());
    // A short deadline, so an unfinished message is cut off within a fraction of Peer's 10 s wait.
    options.message_deadline = std::chrono::milliseconds(100);
    SingleInstance running("app.corvane.desktop", options);
    ASSERT_EQ(outcome(running.start(kLaunch, inbox.callback())), kPrimary);

    Peer late(running.socket_path());
    ASSERT_TRUE(late.connected());
    // The peer never shuts down its writing side, so the message is not complete when the deadline
    // passes. The instance must then close the connection and discard what it read.
    ASSERT_TRUE(late.send("/home/late\0\0corvane"s));
    EXPECT_TRUE(late.closed_by_instance());

    SingleInstance next("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(outcome(next.start(kLaunch, {})), kSecondary);
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch})
        << "the late message is never acted on";
}

TEST(SingleInstanceConcurrency, AFloodingPeerIsDroppedAndMemoryStaysBounded) {
    TempDir dir;
    Inbox inbox;
    SingleInstance running("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(outcome(running.start(kLaunch, inbox.callback())), kPrimary);

    // 300u << 20 is 314,572,800 bytes, sent as 300 chunks of 1 MiB.
    constexpr std::size_t kFlood = 300u << 20;
    // VmHWM never goes down, so the difference after the flood is the growth of the peak during
    // it.
    const std::size_t peak_before = peak_resident_kib();
    Peer flood(running.socket_path());
    ASSERT_TRUE(flood.connected());
    const std::string chunk(1 << 20, 'x');
    std::size_t sent = 0;
    while (sent < kFlood && flood.send(chunk)) sent += chunk.size();

    EXPECT_LT(sent, kFlood) << "the instance read all of it";
    // 32u * 1024 KiB is 32 MiB of peak growth at most, for this whole process.
    EXPECT_LT(peak_resident_kib() - peak_before, 32u * 1024) << "KiB more at the peak";
    SingleInstance next("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(outcome(next.start(kLaunch, {})), kSecondary);
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch})
        << "the flood is never acted on";
}

TEST(SingleInstanceConcurrency, AMessageOfExactlyTheLimitIsKeptOneMoreByteOnlyCountsAsALaunch) {
    TempDir dir;
    Inbox inbox;
    SingleInstance::Options options = in(dir.path());
    // A limit of 1024 bytes for the whole encoded message, as the 1024 and 1025 rows show.
    options.message_limit = 1024;
    SingleInstance running("app.corvane.desktop", options);
    ASSERT_EQ(outcome(running.start(kLaunch, inbox.callback())), kPrimary);

    const std::string head = "/w\0\0"s;
    // 1025 goes first, so the oversized message must be the first one heard.
    for (const std::size_t size : {std::size_t{1025}, std::size_t{1024}}) {
        SCOPED_TRACE(size);
        Peer peer(running.socket_path());
        ASSERT_TRUE(peer.connected());
        // The filler byte is the last digit of the size. For 1025, that is "/w\0\0" plus 1021 '5'
        // bytes, which totals 1025 bytes.
        ASSERT_TRUE(peer.send(head + std::string(size - head.size(), std::to_string(size).back())));
        ::shutdown(peer.fd(), SHUT_WR);
        EXPECT_TRUE(peer.closed_by_instance());
    }
    const auto messages = inbox.wait_for(2);
    ASSERT_EQ(messages.size(), 2u);
    // A message over the limit is still heard as a launch, but with no directory and no arguments.
    EXPECT_EQ(messages[0], InstanceMessage{}) << "nothing of the longer message is passed on";
    // 1024 minus the 4-byte head leaves one argument of 1020 '4' bytes, kept whole.
    EXPECT_EQ(messages[1].args, std::vector<std::string>{std::string(1024 - head.size(), '4')});
}

// A launch with a command line far past the message limit still reaches the running instance,
// which hears of it (without its words) once; the launch ends as every second launch does.
TEST(SingleInstanceConcurrency, ALaunchTooLongForItsMessageStillReachesTheRunningInstance) {
    TempDir dir;
    Inbox inbox;
    SingleInstance running("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(outcome(running.start(kLaunch, inbox.callback())), kPrimary);

    // `kib` KiB of arguments, none longer than the system takes (128 KiB).
    const auto arguments = [](std::size_t kib) {
        // For example, 150 gives one 100 KiB argument of 'a' plus one 50 KiB argument of 'b'. 8 *
        // 1024 gives 81 arguments of 100 KiB plus one of 92 KiB.
        std::vector<std::string> args(kib / 100, std::string(std::size_t{100} * 1024, 'a'));
        if (kib % 100 != 0) args.emplace_back((kib % 100) * 1024, 'b');
        return args;
    };
    std::size_t heard = 0;
    for (const std::size_t kib : {70, 150, 1024, 8 * 1024}) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        const InstanceMessage launch{"/home/u", arguments(kib)};
        SingleInstance second("app.corvane.desktop", in(dir.path()));
        EXPECT_EQ(outcome(second.start(launch, {})), kSecondary);
        // The total heard grows by one per launch. Even the 70 KiB launch must arrive as an empty
        // message, so the default limit lies below that size.
        const auto messages = inbox.wait_for(++heard);
        ASSERT_EQ(messages.size(), heard);
        EXPECT_EQ(messages.back(), InstanceMessage{});
    }
    SingleInstance probe("app.corvane.desktop", in(dir.path()));
    // The probe delivers an over-long launch the same way, as one more empty message.
    EXPECT_TRUE(probe.notify_running({"/", arguments(150)}));
    EXPECT_EQ(inbox.wait_for(heard + 1).size(), heard + 1);
}

// A listening socket of this user's that does not take messages, as a running instance that is
// stuck, or that drops a connection it has no room for: it accepts nothing, or (with `drop`)
// accepts each connection and closes it at once.
class StuckInstance {
  public:
    // Binds the instance's socket name directly with a backlog of 16, so a launch can connect and
    // queue even when nothing ever accepts.
    StuckInstance(const fs::path& path, bool drop)
        : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::listen(fd_, 16) == 0;
        if (listening_ && drop) {
            // The thread uses this, so the object must not move. Copying is deleted.
            dropper_ = std::thread([this] {
                while (!stop_) {
                    pollfd p{fd_, POLLIN, 0};
                    // A 20 ms poll bounds how long the thread takes to notice stop_.
                    if (::poll(&p, 1, 20) == 1) {
                        const int connection = ::accept(fd_, nullptr, nullptr);
                        if (connection >= 0) ::close(connection);
                    }
                }
            });
        }
    }
    ~StuckInstance() {
        // stop_ is set and the thread joined before the descriptor is closed, so the thread never
        // polls a closed or reused descriptor.
        stop_ = true;
        if (dropper_.joinable()) dropper_.join();
        ::close(fd_);
    }
    StuckInstance(const StuckInstance&) = delete;
    StuckInstance& operator=(const StuckInstance&) = delete;

    bool listening() const { return listening_; }

  private:
    int fd_;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::thread dropper_;
};

// A running instance of this user that accepts the connection but not the message never leaves
// room for a second one: the launch says so and ends, whether the instance reads nothing or drops
// the connection.
TEST(SingleInstanceConcurrency, ALaunchThatTheRunningInstanceDoesNotTakeEndsAndSaysSo) {
    const struct {
        const char* name;
        bool drop;
        const char* said;
    } rows[] = {
        {"reads nothing", false, "it took nothing for 200 ms"},
        {"drops the connection", true, "send: "},
    };
    // More than the socket's buffers hold: the instance must read for the send to end.
    const InstanceMessage launch{
        "/home/u", std::vector<std::string>(40, std::string(std::size_t{100} * 1024, 'a'))};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        StuckInstance stuck(instance_socket_path("app.corvane.desktop", dir.path()), row.drop);
        ASSERT_TRUE(stuck.listening());

        std::vector<std::string> notes;
        SingleInstance::Options options = in(dir.path());
        // On the sending side, the deadline bounds how long a launch waits for the instance to
        // take its message.
        options.message_deadline = std::chrono::milliseconds(200);
        options.note = [&notes](const std::string& line) { notes.push_back(line); };
        SingleInstance second("app.corvane.desktop", options);
        // A listener of this user counts as running even when it takes nothing, so the probe
        // reports success.
        EXPECT_TRUE(second.notify_running(launch));
        EXPECT_EQ(outcome(second.start(launch, {})), kSecondary);
        // Each of the two calls leaves exactly one note, and each note gives why the message was
        // not taken.
        ASSERT_EQ(notes.size(), 2u);
        for (const auto& note : notes) {
            EXPECT_NE(
                note.find("the running instance did not take this launch's message ("s + row.said),
                std::string::npos)
                << note;
        }
        // A listener that takes nothing is not treated as stale, so its socket file is left in
        // place.
        EXPECT_EQ(fs::symlink_status(second.socket_path()).type(), fs::file_type::socket);
    }
}

TEST(SingleInstanceConcurrency, WhenAllSlotsAreHeldTheOldestPeerMakesRoom) {
    TempDir dir;
    Inbox inbox;
    SingleInstance::Options options = in(dir.path());
    options.message_deadline = std::chrono::minutes(10);
    // Two open connections at a time. The launch's connection is the third, so the instance must
    // close one to take it.
    options.max_connections = 2;
    SingleInstance running("app.corvane.desktop", options);
    ASSERT_EQ(outcome(running.start(kLaunch, inbox.callback())), kPrimary);

    // Connected first, so this is the one that must be closed.
    Peer oldest(running.socket_path());
    ASSERT_TRUE(oldest.connected());
    // The listener accepts in the order of connecting: the launch is the third.
    Peer younger(running.socket_path());
    ASSERT_TRUE(younger.connected());
    SingleInstance launch("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(outcome(launch.start(kLaunch, {})), kSecondary);
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch});
    EXPECT_TRUE(oldest.closed_by_instance());
}

TEST(SingleInstanceConcurrency, StopReturnsWhilePeersHoldTheirConnections) {
    TempDir dir;
    Inbox inbox;
    // Held by pointer so the async task and the test share the same instance.
    auto running = std::make_unique<SingleInstance>("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(outcome(running->start(kLaunch, inbox.callback())), kPrimary);
    const fs::path path = running->socket_path();
    Peer silent(path);
    Peer halfway(path);
    ASSERT_TRUE(silent.connected() && halfway.connected());
    ASSERT_TRUE(halfway.send("/w\0\0a"s));

    // stop runs on another thread so the test can bound its wait instead of hanging.
    auto stopped = std::async(std::launch::async, [&] { running->stop(); });
    const bool returned = stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "stop waited on a peer";
    if (!returned) {  // let a listener stuck on the peers go, so that the test ends
        silent.close();
        halfway.close();
    }
    // Waits in every case, so the task never outlives running or the peers it may be waiting on.
    stopped.wait();
    // symlink_status of an absent name gives not_found, which also rules out a dangling link left
    // at the path.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_TRUE(halfway.closed_by_instance());
    // halfway's partial "/w\0\0a" must not be delivered after stop.
    EXPECT_TRUE(inbox.messages().empty()) << "nothing that was cut off is acted on";
}

TEST(SingleInstanceConcurrency, ALaunchAfterStopBecomesTheRunningInstance) {
    TempDir dir;
    SingleInstance ending("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(outcome(ending.start(kLaunch, {})), kPrimary);
    ending.stop();

    Inbox inbox;
    auto late = std::make_unique<SingleInstance>("app.corvane.desktop", in(dir.path()));
    // After stop, the old instance must not answer a launch.
    EXPECT_FALSE(late->notify_running(kLaunch)) << "answered by an instance that is ending";
    ASSERT_EQ(outcome(late->start(kLaunch, inbox.callback())), kPrimary);
    // Both instances share the socket path, so the second stop must leave the new instance's
    // socket file untouched.
    ending.stop();  // again, as the destructor does: the new instance's socket stays
    SingleInstance third("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(outcome(third.start(kLaunch, {})), kSecondary);
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch});
}

TEST(SingleInstanceConcurrency, APeerReportedAsAnotherUserIsDroppedUnread) {
    TempDir dir;
    Inbox inbox;
    // Read by the running instance's hook on its listening thread while the test changes it, hence
    // atomic.
    std::atomic<bool> foreign{true};
    SingleInstance running("app.corvane.desktop",
                           {dir.path(), [&foreign](int) -> Expected<uid_t, std::string> {
                                // While foreign is true, every connecting peer appears to belong
                                // to the next uid.
                                return foreign ? ::geteuid() + 1 : ::geteuid();
                            }});
    ASSERT_EQ(outcome(running.start(kLaunch, inbox.callback())), kPrimary);

    Peer stranger(running.socket_path());
    ASSERT_TRUE(stranger.connected());
    // Shutting down writing completes the message, so only the uid check can stop it from being
    // delivered.
    stranger.send("/home/stranger\0\0corvane"s);
    ::shutdown(stranger.fd(), SHUT_WR);
    EXPECT_TRUE(stranger.closed_by_instance());

    // From here, peers report this user's uid, so mine's launch is accepted.
    foreign = false;
    SingleInstance mine("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(outcome(mine.start(kLaunch, {})), kSecondary);
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch});
}

TEST(SingleInstanceConcurrency, AProcessOfAnotherUserIsDroppedUnread) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    TempDir dir;
    Inbox inbox;
    SingleInstance running("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(outcome(running.start(kLaunch, inbox.callback())), kPrimary);
    // This user's later launch, set up while only this user may write in the folder.
    SingleInstance mine("app.corvane.desktop", in(dir.path()));
    // As under umask 000: anyone may reach the socket.
    fs::permissions(dir.path(), fs::perms::all);
    // Opens the socket file itself to everyone, in addition to the folder.
    fs::permissions(running.socket_path(), fs::perms::all);

    // A uid for the peer process.
    const uid_t other = 4242;
    // The child's exit statuses, each told apart by the parent.
    constexpr int kDropped = 0, kNoSwitch = 10, kNoReach = 11, kNotClosed = 12;
    // Built before fork: the child allocates nothing.
    const std::string message = "/home/stranger\0\0corvane"s;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The peer: another user, sending a whole message and waiting for the instance to close.
        if (::setgroups(0, nullptr) != 0 || ::setgid(other) != 0 || ::setuid(other) != 0) {
            ::_exit(kNoSwitch);
        }
        // A real connection from the other user's process, so the instance's own credential check
        // decides.
        Peer stranger(running.socket_path());
        if (!stranger.connected()) ::_exit(kNoReach);
        stranger.send(message);
        ::shutdown(stranger.fd(), SHUT_WR);
        ::_exit(stranger.closed_by_instance() ? kDropped : kNotClosed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == kNoSwitch) {
        GTEST_SKIP() << "the system does not let this test become another user";
    }
    // If a folder above is private, the other user cannot connect at all, and the test cannot
    // check the drop.
    if (WEXITSTATUS(status) == kNoReach) {
        GTEST_SKIP() << "another user cannot reach " << running.socket_path()
                     << " (a folder above it is private)";
    }
    ASSERT_EQ(WEXITSTATUS(status), kDropped) << "the instance did not close the connection";

    // mine was made before the folder was opened to everyone, and must still reach the running
    // instance.
    EXPECT_EQ(outcome(mine.start(kLaunch, {})), kSecondary);
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch});
}

// Out of descriptors, every accept fails while a launch waits in the queue (here one that sent its
// message and left at once). The listener must pause between attempts instead of spinning, and
// take the launch once descriptors are free again.
TEST(SingleInstanceConcurrency, OutOfDescriptorsTheListenerWaitsAndTakesTheLaunchLater) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer runtimes need descriptors of their own: with none left they report faults
    // that are not there.
    GTEST_SKIP()
        << "not under a sanitizer: its runtime needs descriptors that this test takes away";
#endif
    TempDir dir;
    int heard[2];
    int release[2];
    ASSERT_EQ(::pipe(heard), 0);
    ASSERT_EQ(::pipe(release), 0);
    // fork copies only the calling thread, so the child starts the instance's threads itself.
    const pid_t child = ::fork();  // before any thread of this test
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The running instance, in a process of its own whose descriptors the test takes away. It
        // writes "ready" once listening, then the working directory of each launch it hears.
        ::close(heard[0]);
        ::close(release[1]);
        const int out = heard[1];
        SingleInstance running("app.corvane.desktop", in(dir.path()));
        const auto role = running.start(kLaunch, [out](const InstanceMessage& message) {
            const std::string line = message.cwd + "\n";
            (void)::write(out, line.data(), line.size());
        });
        if (!role || *role != Role::Primary) {
            ::_exit(1);
        }
        (void)::write(out, "ready\n", 6);
        char byte = 0;
        (void)::read(release[0], &byte, 1);  // until the test is done
        running.stop();
        ::_exit(0);
    }
    ::close(heard[1]);
    ::close(release[0]);
    // Reads one byte at a time up to a newline, waiting up to 20 s for each byte. On a timeout or
    // end-of-file, it returns whatever it has read.
    const auto read_line = [fd = heard[0]] {
        std::string line;
        char c = 0;
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 20'000) == 1 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
        return line;
    };
    // Closes the release pipe and reaps the child even when an ASSERT leaves the test early. The
    // close gives the child the end-of-file it waits for.
    struct Release {
        int fd;
        pid_t child;
        ~Release() {
            ::close(fd);
            ::waitpid(child, nullptr, 0);
        }
    } release_child{release[1], child};
    // Descriptors are taken away only after the instance is listening.
    ASSERT_EQ(read_line(), "ready");

    // Every descriptor number the instance may use is taken: each accept fails with EMFILE.
    rlimit original{};
    ASSERT_EQ(::prlimit(child, RLIMIT_NOFILE, nullptr, &original), 0);
    // The soft limit becomes the lowest free descriptor number, with the hard limit kept so the
    // original can be restored. If descriptors 0 to 9 are open, the limit is 10 and no new
    // descriptor fits, so accept fails with EMFILE.
    const rlimit exhausted{test_support::lowest_free_descriptor(child), original.rlim_max};
    ASSERT_EQ(::prlimit(child, RLIMIT_NOFILE, &exhausted, nullptr), 0);
    {
        // Connecting needs no accept, since the connection only queues. The message is sent whole,
        // and the Peer closes at the end of this block.
        Peer launch(instance_socket_path("app.corvane.desktop", dir.path()));
        ASSERT_TRUE(launch.connected());
        ASSERT_TRUE(launch.send(encode_instance_message(kLaunch.cwd, kLaunch.args)));
    }

    // A listener retrying at once wants a CPU for the whole of this second.
    const auto before = test_support::cpu_demand(child);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto wanted = std::chrono::duration_cast<std::chrono::milliseconds>(
        test_support::cpu_demand(child) - before);
    // The listener may use less than half of the one second.
    EXPECT_LT(wanted, std::chrono::milliseconds(500))
        << "the listener spins while descriptors are exhausted";

    // With the original limit back, the listener's next attempt must accept the queued launch and
    // pass on its working directory, "/home/u".
    ASSERT_EQ(::prlimit(child, RLIMIT_NOFILE, &original, nullptr), 0);
    EXPECT_EQ(read_line(), kLaunch.cwd);
    ::close(heard[0]);
}

}  // namespace
}  // namespace corvane::app
