// Single instance: one Unix-domain stream socket per user and application, "{id}_si.sock", beside
// its lock "{id}_si.lock". A launch that reaches a running instance sends it one message and exits;
// otherwise it becomes the running instance and listens for the life of the object.
//
// Both names live in a folder where no other user can make, take or swap a name: the user's own
// runtime folder where there is one (instance_dir), else a folder of the user's own,
// "{id}_si_{uid}", mode 0700, that the guard makes in /tmp and checks for owner and mode once it
// has opened it (without following a link). Nothing of the guard sits at a shared name in /tmp:
// a name that another user can take or give back at will would decide where a launch looks, and a
// later launch of the same user could look elsewhere than the running instance. One folder name
// per user means every launch of the user looks in one place. When another user holds that name,
// the guard is off (start says which name and whose it is) and the launch runs on its own.
//
// A launch only talks to a socket file that is a socket owned by the current user, held open by a
// peer running as the current user. An exclusive lock on the lock file is held across
// check-and-listen so that two launches at the same moment cannot both become the running instance.
// A launch that reaches a running instance of its user never becomes a second one, even when its
// message does not get through (the instance stalls or drops it): it says so and ends.
//
// The running instance reads connections from its own user only (others are dropped unread), each
// within a total deadline, many at once on one thread: a peer that stalls is dropped without
// delaying anyone else, and stopping the listener never waits on a peer. A message longer than the
// size limit (a launch with a very long command line) is read to its end and thrown away, and still
// counts as a launch; a connection that sends more than any command line can hold is dropped.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "corvane/core/expected.h"
#include "corvane/core/posix.h"
#include "corvane/shell/env.h"

namespace corvane::app {

// What a second launch tells the running one.
struct InstanceMessage {
    std::string cwd;
    std::vector<std::string> args;

    bool operator==(const InstanceMessage&) const = default;
};

// cwd, two zero bytes, args joined by single zero bytes; invalid UTF-8 replaced by U+FFFD. No
// length prefix.
std::string encode_instance_message(std::string_view cwd, const std::vector<std::string>& args);
// Splits at the first two zero bytes, then the rest at every zero byte. Bytes without the separator
// are all cwd; an empty rest gives no arguments.
InstanceMessage decode_instance_message(std::string_view bytes);

// The working directory of this process as a message carries it: empty when it cannot be read.
std::string current_directory();

// {id} with every "-" and "." replaced by "_", as "{dir}/{id}_si.sock".
std::filesystem::path instance_socket_path(std::string_view identifier,
                                           const std::filesystem::path& dir = "/tmp");

// Where the guard keeps its names: XDG_RUNTIME_DIR when it is an absolute path naming a folder
// (not a link) that the current user owns with mode 0700, as a login session has; /tmp otherwise,
// in which the guard makes a folder of the user's own.
std::filesystem::path instance_dir(const shell::Environment& env);

// Checks that `path` is a folder of the current user's, taken as it is, never through a link; with
// `make`, makes it (mode 0700) when missing and narrows a wider mode to 0700. The error text names
// the path, and the user who holds it when that is another one.
Expected<void, std::string> own_private_folder(const std::filesystem::path& path, bool make);

class SingleInstance {
  public:
    enum class Role {
        // A running instance of this user is there: this launch ends with code 0. Its message was
        // delivered, or the note told why not.
        Secondary,
        Primary,  // this launch is the running instance and listens
    };

    // Called on the listener thread, once per launch, never concurrently with itself. A launch
    // whose message is longer than the size limit is passed on as an empty message (it asks for
    // the window all the same). A connection that breaks the deadline, sends more than any command
    // line can hold, or comes from another user, is never passed on.
    using Callback = std::function<void(InstanceMessage message)>;
    // The user id of the process at the other end of a connected socket.
    using PeerUid = std::function<Expected<uid_t, std::string>(int fd)>;

    // One line for the user, without its line feed.
    using Note = std::function<void(const std::string& line)>;

    struct Options {
        // The names go straight into a folder of this user's that no one else may write in;
        // into a folder of their own, made in it, when others may (as /tmp). Empty: instance_dir
        // of the process environment.
        std::filesystem::path dir;
        PeerUid peer_uid;  // empty: the kernel's peer credentials; asked on both ends
        // A connection has this long from its accept to its end; a slower one is dropped unread.
        // A launch waits as long for a running instance to take its message, per send.
        std::chrono::milliseconds message_deadline{2000};
        // A message longer than this is not kept: its launch is passed on as an empty message.
        std::size_t message_limit = std::size_t{64} * 1024;
        // Connections read at the same time; when one more arrives, the oldest is dropped.
        std::size_t max_connections = 32;
        // Told when a running instance of this user is there but did not take the message (the
        // launch ends all the same). Empty: a line on standard error.
        Note note{};
    };

    SingleInstance(std::string_view identifier, Options options);
    explicit SingleInstance(std::string_view identifier);
    // Calls stop().
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Runs the guard once. As Secondary, `message` has been sent (or the note told why not); as
    // Primary, the listener thread runs and calls `on_message`. An error says why the guard is off
    // (for one, the folder's name belongs to another user, whom it names): the launch then runs as
    // a normal instance without listening, and its caller tells the user so.
    Expected<Role, std::string> start(const InstanceMessage& message, Callback on_message);

    // Only the first half of the guard: when a running instance of this user accepts on the socket,
    // sends it `message` and returns true (this launch then exits with code 0; the note tells when
    // the message did not get through). Makes nothing, removes nothing, binds nothing and takes no
    // lock, so it may run before anything heavy is loaded; `start` still runs the whole guard
    // afterwards when this returns false.
    bool notify_running(const InstanceMessage& message);

    // Stops answering: removes the socket file this object created (so that a later launch becomes
    // the running instance instead of talking to one that is ending), ends the listener and closes
    // whatever peers are connected, unread. Returns promptly whatever the peers do. Idempotent;
    // any thread but the listener's (that is, not from the callback).
    void stop();

    const std::filesystem::path& socket_path() const { return socket_path_; }
    const std::filesystem::path& lock_path() const { return lock_path_; }

  private:
    enum class Reach {
        Delivered,    // a running instance of ours took the message
        Undelivered,  // a running instance of ours accepted but did not take it: the note says so
        Absent,       // no socket file, or nobody accepts on it (stale)
        Refused,      // anything else: not ours, or a system error (`refusal` says which)
    };
    Reach reach_running(const sockaddr_un& address, const InstanceMessage& message,
                        std::string* refusal);
    Expected<Role, std::string> start_locked(const InstanceMessage& message);
    void listen_loop();

    std::filesystem::path folder_;  // holds the socket and the lock
    bool own_folder_ = false;       // folder_ is this user's own, made in a shared one
    std::string unusable_;          // why the folder given cannot hold the names, or empty
    std::filesystem::path socket_path_;
    std::filesystem::path lock_path_;
    Note note_;
    PeerUid peer_uid_;
    std::chrono::milliseconds message_deadline_;
    std::size_t message_limit_;
    std::size_t max_connections_;
    Callback on_message_;
    core::posix::UniqueFd listen_fd_;
    // The pipe that wakes the listener to end: read end, write end.
    core::posix::UniqueFd wake_read_;
    core::posix::UniqueFd wake_write_;
    std::thread listener_;
    std::mutex stop_mutex_;
};

}  // namespace corvane::app
