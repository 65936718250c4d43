#include "corvane/app/single_instance.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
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

#include "corvane/testing/temp_dir.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using Role = SingleInstance::Role;
using namespace std::string_literals;

TEST(InstanceMessage, EncodesCwdTwoZerosThenArgumentsJoinedByZero) {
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
        SCOPED_TRACE(row.name);
        EXPECT_EQ(encode_instance_message(row.cwd, row.args), row.bytes);
    }
}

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

TEST(InstanceSocketPath, ReplacesDashesAndDotsInTheIdentifier) {
    EXPECT_EQ(instance_socket_path("app.corvane-desk.top"),
              fs::path("/tmp/app_corvane_desk_top_si.sock"));
    EXPECT_EQ(instance_socket_path("a.b", "/run/x"), fs::path("/run/x/a_b_si.sock"));
}

// Collects the messages a running instance receives.
class Inbox {
  public:
    SingleInstance::Callback callback() {
        return [this](InstanceMessage message) {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(message));
            changed_.notify_all();
        };
    }
    // Waits until `count` messages have arrived (bounded so a fault fails instead of hanging).
    std::vector<InstanceMessage> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30),
                          [&] { return messages_.size() >= count; });
        return messages_;
    }
    std::vector<InstanceMessage> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<InstanceMessage> messages_;
};

const InstanceMessage kLaunch{"/home/u", {"/usr/bin/corvane", "--minimized"}};

SingleInstance::Options in(const fs::path& dir) {
    return {dir, {}};
}

// A socket file that nobody accepts on, as a crashed instance leaves behind.
void leave_stale_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

// A raw client of the instance socket, for peers that misbehave. Closes its descriptor on exit.
class Peer {
  public:
    explicit Peer(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~Peer() { close(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    bool send(std::string_view bytes) const {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Whether the instance closed its end within a bound that only a fault reaches.
    bool closed_by_instance() const {
        pollfd p{fd_, POLLIN, 0};
        char byte = 0;
        return ::poll(&p, 1, 10'000) == 1 && ::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
    }
    void close() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

  private:
    int fd_;
    bool connected_ = false;
};

// Peak resident memory of this process, from /proc.
std::size_t peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
    }
    return 0;
}

TEST(SingleInstanceConcurrency, SecondLaunchDeliversItsMessageToTheFirst) {
    TempDir dir;
    Inbox inbox;
    SingleInstance first("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(first.start({"/", {"corvane"}}, inbox.callback()), Role::Primary);
    EXPECT_EQ(first.socket_path(), dir.path() / "app_corvane_desktop_si.sock");

    SingleInstance second("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(second.start(kLaunch, {}), Role::Secondary);
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch});
}

TEST(SingleInstanceConcurrency, StaleSocketIsReplaced) {
    TempDir dir;
    const fs::path path = instance_socket_path("app.corvane.desktop", dir.path());
    leave_stale_socket(path);

    Inbox inbox;
    SingleInstance first("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(first.start(kLaunch, inbox.callback()), Role::Primary);
    SingleInstance second("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(second.start(kLaunch, {}), Role::Secondary);
    EXPECT_EQ(inbox.wait_for(1).size(), 1u);
}

TEST(SingleInstanceConcurrency, EndingTheRunningInstanceFreesTheName) {
    TempDir dir;
    {
        SingleInstance first("app.corvane.desktop", in(dir.path()));
        ASSERT_EQ(first.start(kLaunch, {}), Role::Primary);
    }
    EXPECT_FALSE(fs::exists(instance_socket_path("app.corvane.desktop", dir.path())));
    SingleInstance next("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(next.start(kLaunch, {}), Role::Primary);
}

TEST(SingleInstanceConcurrency, TheProbeDeliversOnlyToARunningInstanceAndChangesNothing) {
    TempDir dir;
    const fs::path path = instance_socket_path("app.corvane.desktop", dir.path());
    SingleInstance probe("app.corvane.desktop", in(dir.path()));

    EXPECT_FALSE(probe.notify_running(kLaunch));  // nothing there
    EXPECT_FALSE(fs::exists(path));
    leave_stale_socket(path);
    EXPECT_FALSE(probe.notify_running(kLaunch));  // nobody accepts: left for the full guard
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::socket);

    Inbox inbox;
    SingleInstance first("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(first.start({"/", {"corvane"}}, inbox.callback()), Role::Primary);
    EXPECT_TRUE(probe.notify_running(kLaunch));
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch});
}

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
        const auto before = fs::symlink_status(path).type();

        SingleInstance launch("app.corvane.desktop", in(dir.path()));
        std::string error;
        EXPECT_EQ(launch.start(kLaunch, {}, &error), Role::Standalone);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(fs::symlink_status(path).type(), before);
    }
}

TEST(SingleInstanceConcurrency, ListenerOfAnotherUserIsNotTalkedTo) {
    TempDir dir;
    Inbox inbox;
    SingleInstance running("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(running.start(kLaunch, inbox.callback()), Role::Primary);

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
        SingleInstance launch("app.corvane.desktop", {dir.path(), row.peer});
        std::string error;
        EXPECT_EQ(launch.start(kLaunch, {}, &error), Role::Standalone);
        EXPECT_FALSE(error.empty());
    }
    // The running instance keeps its socket and still hears its own user's launches. A refused
    // peer sends nothing, so whatever it delivered carries no arguments.
    SingleInstance mine("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(mine.start(kLaunch, {}), Role::Secondary);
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

TEST(SingleInstance, ASystemErrorNamesTheStepThenTheErrorTextAndNumber) {
    TempDir dir;
    const fs::path file = dir.path() / "plain-file";
    std::ofstream(file) << "x";
    const struct {
        const char* name;
        fs::path folder;
        const char* text;
    } rows[] = {
        {"missing folder", dir.path() / "missing", "No such file or directory (os error 2)"},
        {"file as folder", file, "Not a directory (os error 20)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SingleInstance launch("app.corvane.desktop", in(row.folder));
        std::string error;
        EXPECT_EQ(launch.start(kLaunch, {}, &error), Role::Standalone);
        EXPECT_EQ(error, "lock " + (row.folder / "app_corvane_desktop_si.lock").string() + ": " +
                             row.text);
    }
}

TEST(SingleInstance, FilesOfAnotherUserAreNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    const uid_t other = 4242;
    struct Row {
        const char* name;
        std::function<void(const fs::path& socket, const fs::path& lock)> plant;
    };
    const std::vector<Row> rows = {
        {"socket of another user",
         [&](const fs::path& socket, const fs::path&) {
             leave_stale_socket(socket);
             ASSERT_EQ(::lchown(socket.c_str(), other, other), 0);
         }},
        {"lock file of another user",
         [&](const fs::path&, const fs::path& lock) {
             std::ofstream(lock) << "";
             ASSERT_EQ(::chown(lock.c_str(), other, other), 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const fs::path socket = instance_socket_path("app.corvane.desktop", dir.path());
        row.plant(socket, dir.path() / "app_corvane_desktop_si.lock");
        const bool socket_planted = fs::exists(fs::symlink_status(socket));
        SingleInstance launch("app.corvane.desktop", in(dir.path()));
        EXPECT_EQ(launch.start(kLaunch, {}), Role::Standalone);
        EXPECT_EQ(fs::exists(fs::symlink_status(socket)), socket_planted);
    }
}

TEST(SingleInstanceConcurrency, SimultaneousLaunchesMakeExactlyOneRunningInstance) {
    // Each round starts from a stale socket, the case where a launch removes a file: without the
    // lock, a late launch could remove the socket that an early one has just bound.
    constexpr int kLaunches = 8;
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
        std::vector<Role> roles(kLaunches);
        std::vector<std::thread> threads;
        threads.reserve(kLaunches);
        for (int i = 0; i < kLaunches; ++i) {
            threads.emplace_back([&, i] {
                roles[i] = launches[i]->start({"/", {std::to_string(i)}}, inbox.callback());
            });
        }
        for (auto& t : threads) t.join();

        ASSERT_EQ(std::count(roles.begin(), roles.end(), Role::Primary), 1);
        ASSERT_EQ(std::count(roles.begin(), roles.end(), Role::Secondary), kLaunches - 1);
        EXPECT_EQ(inbox.wait_for(kLaunches - 1).size(), static_cast<std::size_t>(kLaunches - 1));
    }
}

TEST(SingleInstanceConcurrency, APeerThatStallsDelaysNoOtherLaunch) {
    TempDir dir;
    Inbox inbox;
    // A deadline far beyond the wait below: the launch must not wait for the stalled peers at all.
    SingleInstance::Options options = in(dir.path());
    options.message_deadline = std::chrono::minutes(10);
    SingleInstance running("app.corvane.desktop", options);
    ASSERT_EQ(running.start(kLaunch, inbox.callback()), Role::Primary);

    // One peer that has said nothing, one that stopped half-way; both keep their connection open.
    Peer silent(running.socket_path());
    Peer halfway(running.socket_path());
    ASSERT_TRUE(silent.connected() && halfway.connected());
    ASSERT_TRUE(halfway.send("/home/other\0\0corv"s));

    SingleInstance second("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(second.start(kLaunch, {}), Role::Secondary);
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch})
        << "delivered while both stall";
}

TEST(SingleInstanceConcurrency, APeerPastItsDeadlineIsDroppedUnread) {
    TempDir dir;
    Inbox inbox;
    SingleInstance::Options options = in(dir.path());
    options.message_deadline = std::chrono::milliseconds(100);
    SingleInstance running("app.corvane.desktop", options);
    ASSERT_EQ(running.start(kLaunch, inbox.callback()), Role::Primary);

    Peer late(running.socket_path());
    ASSERT_TRUE(late.connected());
    ASSERT_TRUE(late.send("/home/late\0\0corvane"s));
    EXPECT_TRUE(late.closed_by_instance());

    SingleInstance next("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(next.start(kLaunch, {}), Role::Secondary);
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch})
        << "the late message is never acted on";
}

TEST(SingleInstanceConcurrency, AFloodingPeerIsDroppedAndMemoryStaysBounded) {
    TempDir dir;
    Inbox inbox;
    SingleInstance running("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(running.start(kLaunch, inbox.callback()), Role::Primary);

    constexpr std::size_t kFlood = 300u << 20;
    const std::size_t peak_before = peak_resident_kib();
    Peer flood(running.socket_path());
    ASSERT_TRUE(flood.connected());
    const std::string chunk(1 << 20, 'x');
    std::size_t sent = 0;
    while (sent < kFlood && flood.send(chunk)) sent += chunk.size();

    EXPECT_LT(sent, kFlood) << "the instance read all of it";
    EXPECT_LT(peak_resident_kib() - peak_before, 32u * 1024) << "KiB more at the peak";
    SingleInstance next("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(next.start(kLaunch, {}), Role::Secondary);
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch})
        << "the flood is never acted on";
}

TEST(SingleInstanceConcurrency, AMessageOfExactlyTheLimitIsTakenOneMoreByteIsNot) {
    TempDir dir;
    Inbox inbox;
    SingleInstance::Options options = in(dir.path());
    options.message_limit = 1024;
    SingleInstance running("app.corvane.desktop", options);
    ASSERT_EQ(running.start(kLaunch, inbox.callback()), Role::Primary);

    const std::string head = "/w\0\0"s;
    for (const std::size_t size : {std::size_t{1025}, std::size_t{1024}}) {
        SCOPED_TRACE(size);
        Peer peer(running.socket_path());
        ASSERT_TRUE(peer.connected());
        ASSERT_TRUE(peer.send(head + std::string(size - head.size(), std::to_string(size).back())));
        ::shutdown(peer.fd(), SHUT_WR);
        EXPECT_TRUE(peer.closed_by_instance());
    }
    const auto messages = inbox.wait_for(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].args, std::vector<std::string>{std::string(1024 - head.size(), '4')});
}

TEST(SingleInstanceConcurrency, WhenAllSlotsAreHeldTheOldestPeerMakesRoom) {
    TempDir dir;
    Inbox inbox;
    SingleInstance::Options options = in(dir.path());
    options.message_deadline = std::chrono::minutes(10);
    options.max_connections = 2;
    SingleInstance running("app.corvane.desktop", options);
    ASSERT_EQ(running.start(kLaunch, inbox.callback()), Role::Primary);

    Peer oldest(running.socket_path());
    ASSERT_TRUE(oldest.connected());
    // The listener accepts in the order of connecting: the launch is the third.
    Peer younger(running.socket_path());
    ASSERT_TRUE(younger.connected());
    SingleInstance launch("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(launch.start(kLaunch, {}), Role::Secondary);
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch});
    EXPECT_TRUE(oldest.closed_by_instance());
}

TEST(SingleInstanceConcurrency, StopReturnsWhilePeersHoldTheirConnections) {
    TempDir dir;
    Inbox inbox;
    auto running = std::make_unique<SingleInstance>("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(running->start(kLaunch, inbox.callback()), Role::Primary);
    const fs::path path = running->socket_path();
    Peer silent(path);
    Peer halfway(path);
    ASSERT_TRUE(silent.connected() && halfway.connected());
    ASSERT_TRUE(halfway.send("/w\0\0a"s));

    auto stopped = std::async(std::launch::async, [&] { running->stop(); });
    const bool returned = stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "stop waited on a peer";
    if (!returned) {  // let a listener stuck on the peers go, so that the test ends
        silent.close();
        halfway.close();
    }
    stopped.wait();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_TRUE(halfway.closed_by_instance());
    EXPECT_TRUE(inbox.messages().empty()) << "nothing that was cut off is acted on";
}

TEST(SingleInstanceConcurrency, ALaunchAfterStopBecomesTheRunningInstance) {
    TempDir dir;
    SingleInstance ending("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(ending.start(kLaunch, {}), Role::Primary);
    ending.stop();

    Inbox inbox;
    auto late = std::make_unique<SingleInstance>("app.corvane.desktop", in(dir.path()));
    EXPECT_FALSE(late->notify_running(kLaunch)) << "answered by an instance that is ending";
    ASSERT_EQ(late->start(kLaunch, inbox.callback()), Role::Primary);
    ending.stop();  // again, as the destructor does: the new instance's socket stays
    SingleInstance third("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(third.start(kLaunch, {}), Role::Secondary);
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch});
}

TEST(SingleInstanceConcurrency, APeerReportedAsAnotherUserIsDroppedUnread) {
    TempDir dir;
    Inbox inbox;
    std::atomic<bool> foreign{true};
    SingleInstance running("app.corvane.desktop",
                           {dir.path(), [&foreign](int) -> Expected<uid_t, std::string> {
                                return foreign ? ::geteuid() + 1 : ::geteuid();
                            }});
    ASSERT_EQ(running.start(kLaunch, inbox.callback()), Role::Primary);

    Peer stranger(running.socket_path());
    ASSERT_TRUE(stranger.connected());
    stranger.send("/home/stranger\0\0corvane"s);
    ::shutdown(stranger.fd(), SHUT_WR);
    EXPECT_TRUE(stranger.closed_by_instance());

    foreign = false;
    SingleInstance mine("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(mine.start(kLaunch, {}), Role::Secondary);
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch});
}

TEST(SingleInstanceConcurrency, AProcessOfAnotherUserIsDroppedUnread) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    TempDir dir;
    Inbox inbox;
    SingleInstance running("app.corvane.desktop", in(dir.path()));
    ASSERT_EQ(running.start(kLaunch, inbox.callback()), Role::Primary);
    // As under umask 000: anyone may reach the socket.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(running.socket_path(), fs::perms::all);

    const uid_t other = 4242;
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
    if (WEXITSTATUS(status) == kNoReach) {
        GTEST_SKIP() << "another user cannot reach " << running.socket_path()
                     << " (a folder above it is private)";
    }
    ASSERT_EQ(WEXITSTATUS(status), kDropped) << "the instance did not close the connection";

    SingleInstance mine("app.corvane.desktop", in(dir.path()));
    EXPECT_EQ(mine.start(kLaunch, {}), Role::Secondary);
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{kLaunch});
}

}  // namespace
}  // namespace corvane::app
