// Single instance: one Unix-domain stream socket per user and application, "{dir}/{id}_si.sock".
// A launch that reaches a running instance sends it one message and exits; otherwise it becomes the
// running instance and listens for the life of the object.
//
// The directory is the user's own runtime folder where there is one (instance_dir), else /tmp,
// which every user shares. There, when the socket's or the lock's name is held by another user (a
// socket, a lock file, a folder, anything not owned by the current user), both names get the user
// id appended ("{id}_si_{uid}.sock", "{id}_si_{uid}.lock") and the launch says so in one line, so
// that no other user can switch the guard off. A launch only talks to a socket file that is a
// socket owned by the current user, held open by a peer running as the current user; anything
// else counts as a connection error that makes the launch run without listening. An exclusive
// lock on the lock file is held across check-and-listen so that two launches at the same moment
// cannot both become the running instance.
//
// The running instance reads connections from its own user only (others are dropped unread), each
// within a total deadline and a size limit, many at once on one thread: a peer that stalls or
// floods is dropped without delaying anyone else, and stopping the listener never waits on a peer.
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

// The folder for the socket and its lock: XDG_RUNTIME_DIR when it is an absolute path naming a
// folder (not a link) that the current user owns with mode 0700, as a login session has; /tmp
// otherwise.
std::filesystem::path instance_dir(const shell::Environment& env);

class SingleInstance {
  public:
    enum class Role {
        Secondary,   // reached the running instance and delivered the message: exit with code 0
        Primary,     // this launch is the running instance and listens
        Standalone,  // any other error: run as a normal instance without listening
    };

    // Called on the listener thread, once per message, never concurrently with itself. A message
    // that breaks the deadline or the size limit, or comes from another user, is never passed on.
    using Callback = std::function<void(InstanceMessage message)>;
    // The user id of the process at the other end of a connected socket.
    using PeerUid = std::function<Expected<uid_t, std::string>(int fd)>;

    // One line for the user, without its line feed.
    using Note = std::function<void(const std::string& line)>;

    struct Options {
        std::filesystem::path dir;  // empty: instance_dir of the process environment
        PeerUid peer_uid;           // empty: the kernel's peer credentials; asked on both ends
        // A connection has this long from its accept to its end; a slower one is dropped unread.
        std::chrono::milliseconds message_deadline{2000};
        // A message longer than this is dropped; a working directory and arguments fit easily.
        std::size_t message_limit = std::size_t{64} * 1024;
        // Connections read at the same time; when one more arrives, the oldest is dropped.
        std::size_t max_connections = 32;
        // Told once, by start, when the names held by another user were set aside for per-user
        // ones. Empty: a line on standard error.
        Note note{};
    };

    SingleInstance(std::string_view identifier, Options options);
    explicit SingleInstance(std::string_view identifier);
    // Calls stop().
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Runs the guard once. As Secondary, `message` has been sent; as Primary, the listener thread
    // runs and calls `on_message`. `error` (optional) receives the reason for Standalone. Tells
    // the note first when the per-user names are in use.
    Role start(const InstanceMessage& message, Callback on_message, std::string* error = nullptr);

    // Only the first half of the guard: when a running instance of this user accepts on the socket,
    // sends it `message` and returns true (this launch then exits with code 0). Removes nothing,
    // binds nothing and takes no lock, so it may run before anything heavy is loaded; `start` still
    // runs the whole guard afterwards when this returns false.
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
        Delivered,  // a running instance of ours took the message
        Absent,     // no socket file, or nobody accepts on it (stale)
        Refused,    // anything else: not ours, or a system error (`error` says which)
    };
    Reach reach_running(const sockaddr_un& address, const InstanceMessage& message,
                        std::string* error);
    Role start_locked(const InstanceMessage& message, std::string* error);
    void listen_loop();

    std::filesystem::path socket_path_;
    std::filesystem::path lock_path_;
    std::string set_aside_;  // the note that start tells, or empty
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
