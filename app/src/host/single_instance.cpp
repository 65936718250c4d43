#include "corvane/app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "corvane/core/text.h"

namespace corvane::app {
namespace {

constexpr std::string_view kSeparator{"\0\0", 2};

using core::posix::UniqueFd;

std::string os_error(std::string_view what, int err) {
    return std::string(what) + ": " + core::posix::os_error_text(err);
}

// A Unix-domain stream socket that is not inherited by programs this process starts and whose
// writes to a vanished reader fail instead of raising SIGPIPE.
int stream_socket() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return fd;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#if defined(SO_NOSIGPIPE)
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof(on));
#endif
    return fd;
}

bool fill_address(const std::filesystem::path& path, sockaddr_un* address) {
    const std::string& text = path.native();
    if (text.size() >= sizeof(address->sun_path)) return false;
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, text.c_str(), text.size() + 1);
    return true;
}

Expected<uid_t, std::string> kernel_peer_uid(int fd) {
#if defined(SO_PEERCRED)
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return unexpected(os_error("peer credentials", errno));
    }
    return credentials.uid;
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0) return unexpected(os_error("peer credentials", errno));
    return uid;
#endif
}

// One connection being read by the listener: the bytes so far and when it must have ended.
struct Incoming {
    UniqueFd fd;
    std::chrono::steady_clock::time_point deadline;
    std::string data;
};

// What one read from a connection came to.
enum class ReadOutcome {
    Pending,  // more may come
    Ended,    // the peer closed its end: the message is complete
    Dropped,  // too long, or the connection failed: act on nothing
};

ReadOutcome read_available(Incoming& in, std::size_t limit) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(in.fd.get(), buffer, sizeof(buffer), 0);
        if (n > 0) {
            if (in.data.size() + static_cast<std::size_t>(n) > limit) return ReadOutcome::Dropped;
            in.data.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return ReadOutcome::Ended;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadOutcome::Pending;
        // A connection that broke after its bytes arrived: take what came, as an orderly end does.
        return errno == ECONNRESET ? ReadOutcome::Ended : ReadOutcome::Dropped;
    }
}

// Holds an exclusive lock on the lock file for its lifetime.
class LockFile {
  public:
    static Expected<LockFile, std::string> acquire(const std::filesystem::path& path) {
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() < 0) return unexpected(os_error("lock " + path.string(), errno));
        // A lock file planted by someone else could be held by them forever.
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0)
            return unexpected(os_error("lock " + path.string(), errno));
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            return unexpected("lock " + path.string() + " belongs to another user");
        }
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) return unexpected(os_error("lock " + path.string(), errno));
        }
        return LockFile(std::move(fd));
    }

  private:
    explicit LockFile(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;  // closing the last descriptor releases the lock
};

}  // namespace

std::string encode_instance_message(std::string_view cwd, const std::vector<std::string>& args) {
    std::string out = core::text::to_valid_utf8_lossy(cwd);
    out += kSeparator;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += '\0';
        out += core::text::to_valid_utf8_lossy(args[i]);
    }
    return out;
}

InstanceMessage decode_instance_message(std::string_view bytes) {
    InstanceMessage message;
    const std::size_t split = bytes.find(kSeparator);
    if (split == std::string_view::npos) {
        message.cwd = bytes;
        return message;
    }
    message.cwd = bytes.substr(0, split);
    std::string_view rest = bytes.substr(split + kSeparator.size());
    if (rest.empty()) return message;
    for (;;) {
        const std::size_t zero = rest.find('\0');
        message.args.emplace_back(rest.substr(0, zero));
        if (zero == std::string_view::npos) break;
        rest.remove_prefix(zero + 1);
    }
    return message;
}

std::string current_directory() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

std::filesystem::path instance_socket_path(std::string_view identifier,
                                           const std::filesystem::path& dir) {
    std::string id(identifier);
    for (char& c : id) {
        if (c == '-' || c == '.') c = '_';
    }
    return dir / (id + "_si.sock");
}

std::filesystem::path instance_dir(const shell::Environment& env) {
    const std::optional<std::string> runtime = env("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty() || (*runtime)[0] != '/') return "/tmp";
    struct stat info {};
    if (::lstat(runtime->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0700) {
        return "/tmp";
    }
    return *runtime;
}

SingleInstance::SingleInstance(std::string_view identifier, Options options)
    : peer_uid_(options.peer_uid ? std::move(options.peer_uid) : PeerUid(kernel_peer_uid)),
      message_deadline_(options.message_deadline),
      message_limit_(options.message_limit),
      max_connections_(std::max<std::size_t>(options.max_connections, 1)) {
    const std::filesystem::path dir =
        options.dir.empty() ? instance_dir(shell::process_environment()) : options.dir;
    socket_path_ = instance_socket_path(identifier, dir);
    lock_path_ = dir / (socket_path_.stem().string() + ".lock");
    // A name that another user holds would refuse this user for as long as they keep it: both
    // names move to ones of this user's own. A name of this user's (even one that is no socket)
    // stays, and the guard refuses it as before.
    for (const auto& path : {socket_path_, lock_path_}) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || info.st_uid == ::geteuid()) continue;
        const std::string stem = socket_path_.stem().string() + "_" + std::to_string(::geteuid());
        set_aside_ = "single instance: ";
        set_aside_ += path.string();
        set_aside_ += " belongs to another user; using ";
        set_aside_ += stem;
        set_aside_ += ".sock and ";
        set_aside_ += stem;
        set_aside_ += ".lock in ";
        set_aside_ += dir.string();
        set_aside_ += " instead";
        socket_path_ = dir / (stem + ".sock");
        lock_path_ = dir / (stem + ".lock");
        break;
    }
    note_ = options.note
                ? std::move(options.note)
                : Note([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
}

SingleInstance::SingleInstance(std::string_view identifier)
    : SingleInstance(identifier, Options{}) {}

SingleInstance::~SingleInstance() {
    stop();
}

void SingleInstance::stop() {
    std::lock_guard lock(stop_mutex_);
    // The name goes first: from here a launch finds no socket and becomes the running instance,
    // and the socket it binds is never the one removed here.
    if (listen_fd_.valid()) ::unlink(socket_path_.c_str());
    if (listener_.joinable()) {
        const char wake = 1;
        (void)core::posix::write_all(wake_write_.get(), std::string_view(&wake, 1));
        listener_.join();
    }
    listen_fd_.reset();
    wake_read_.reset();
    wake_write_.reset();
}

SingleInstance::Role SingleInstance::start(const InstanceMessage& message, Callback on_message,
                                           std::string* error) {
    on_message_ = std::move(on_message);
    if (!set_aside_.empty()) note_(set_aside_);
    // Check-and-listen happens under the lock: a launch that waits here finds the socket that the
    // launch before it has just bound, and connects to it instead of replacing it.
    auto lock = LockFile::acquire(lock_path_);
    if (!lock) {
        if (error != nullptr) *error = lock.error();
        return Role::Standalone;
    }
    const Role role = start_locked(message, error);
    if (role == Role::Primary) listener_ = std::thread([this] { listen_loop(); });
    return role;
}

bool SingleInstance::notify_running(const InstanceMessage& message) {
    sockaddr_un address{};
    return fill_address(socket_path_, &address) &&
           reach_running(address, message, nullptr) == Reach::Delivered;
}

SingleInstance::Reach SingleInstance::reach_running(const sockaddr_un& address,
                                                    const InstanceMessage& message,
                                                    std::string* error) {
    const auto refuse = [error](std::string text) {
        if (error != nullptr) *error = std::move(text);
        return Reach::Refused;
    };
    struct stat info {};
    if (::lstat(socket_path_.c_str(), &info) != 0) {
        return errno == ENOENT ? Reach::Absent : refuse(os_error(socket_path_.string(), errno));
    }
    // The path is in a shared folder: only a socket of our own is ours to talk to or replace.
    if (!S_ISSOCK(info.st_mode)) return refuse(socket_path_.string() + " is not a socket");
    if (info.st_uid != ::geteuid())
        return refuse(socket_path_.string() + " belongs to another user");
    UniqueFd client(stream_socket());
    if (client.get() < 0) return refuse(os_error("socket", errno));
    int rc = 0;
    do {
        rc = ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT) return Reach::Absent;
        return refuse(os_error("connect", errno));
    }
    auto peer = peer_uid_(client.get());
    if (!peer) return refuse(peer.error());
    if (*peer != ::geteuid()) return refuse("the running instance belongs to another user");
    if (auto sent =
            core::posix::send_all(client.get(), encode_instance_message(message.cwd, message.args));
        !sent) {
        return refuse(os_error("send", sent.error().value()));
    }
    return Reach::Delivered;
}

SingleInstance::Role SingleInstance::start_locked(const InstanceMessage& message,
                                                  std::string* error) {
    const auto fail = [error](std::string text) {
        if (error != nullptr) *error = std::move(text);
        return Role::Standalone;
    };
    sockaddr_un address{};
    if (!fill_address(socket_path_, &address)) return fail("socket path too long");

    switch (reach_running(address, message, error)) {
        case Reach::Delivered:
            return Role::Secondary;
        case Reach::Refused:
            return Role::Standalone;
        case Reach::Absent:
            break;
    }
    // Nobody accepts on it: a socket left behind by an instance that ended.
    if (::unlink(socket_path_.c_str()) != 0 && errno != ENOENT) {
        return fail(os_error("remove stale socket", errno));
    }

    UniqueFd server(stream_socket());
    if (server.get() < 0) return fail(os_error("socket", errno));
    if (::bind(server.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return fail(os_error("bind " + socket_path_.string(), errno));
    }
    if (::listen(server.get(), 16) != 0) {
        const int err = errno;
        ::unlink(socket_path_.c_str());
        return fail(os_error("listen", err));
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        const int err = errno;
        ::unlink(socket_path_.c_str());
        return fail(os_error("pipe", err));
    }
    wake_read_.reset(wake[0]);
    wake_write_.reset(wake[1]);
    // The listener accepts until nothing is waiting, and must never block doing so.
    ::fcntl(server.get(), F_SETFL, ::fcntl(server.get(), F_GETFL) | O_NONBLOCK);
    listen_fd_ = std::move(server);
    return Role::Primary;
}

void SingleInstance::listen_loop() {
    using Clock = std::chrono::steady_clock;
    // All connections are read here, none blocking: a peer that stalls holds only its own slot
    // until its deadline, and the wake pipe is always watched.
    std::vector<Incoming> incoming;  // oldest first
    std::vector<pollfd> fds;
    // After an accept failure that does not pass by itself (out of descriptors), the listening
    // socket is not watched until then: the connection that could not be taken stays queued and
    // would wake every poll at once.
    Clock::time_point accept_after{};
    for (;;) {
        const bool accepting = Clock::now() >= accept_after;
        // A negative descriptor is skipped by poll.
        fds.assign({{accepting ? listen_fd_.get() : -1, POLLIN, 0}, {wake_read_.get(), POLLIN, 0}});
        for (const Incoming& in : incoming) fds.push_back({in.fd.get(), POLLIN, 0});
        std::optional<Clock::time_point> next;
        if (!accepting) next = accept_after;
        for (const Incoming& in : incoming) {
            if (!next || in.deadline < *next) next = in.deadline;
        }
        int timeout_ms = -1;
        if (next) {
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
            timeout_ms = static_cast<int>(std::clamp<decltype(wait)>(wait, 0, 60'000));
        }
        if (::poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR) break;
        if (fds[1].revents != 0) break;

        // Read what arrived, then let go of the ended, the failed and the late connections, oldest
        // first so that messages are passed on in the order their peers connected. The fds after
        // the first two are in `incoming`'s order as it was before this round.
        const auto now = Clock::now();
        std::size_t slot = 2;
        for (auto it = incoming.begin(); it != incoming.end(); ++slot) {
            ReadOutcome outcome = ReadOutcome::Pending;
            if (fds[slot].revents != 0) outcome = read_available(*it, message_limit_);
            if (outcome == ReadOutcome::Pending && now >= it->deadline) {
                outcome = ReadOutcome::Dropped;
            }
            if (outcome == ReadOutcome::Pending) {
                ++it;
                continue;
            }
            it->fd.reset();
            std::string data = std::move(it->data);
            it = incoming.erase(it);
            switch (outcome) {
                case ReadOutcome::Ended:
                    if (on_message_) on_message_(decode_instance_message(data));
                    break;
                case ReadOutcome::Pending:  // kept above
                case ReadOutcome::Dropped:
                    break;
            }
        }

        if ((fds[0].revents & POLLIN) == 0) continue;
        for (;;) {
            const int fd = ::accept(listen_fd_.get(), nullptr, nullptr);
            if (fd < 0) {
                if (errno == EINTR) continue;
                // Nothing more waiting (the listening socket is non-blocking), or a failure.
                if (!core::posix::accept_failure_passes(errno)) {
                    accept_after = Clock::now() + core::posix::kAcceptBackOff;
                }
                break;
            }
            UniqueFd connection(fd);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            // Only the user who runs this instance may make it act; anyone else is not read at all.
            const auto peer = peer_uid_(fd);
            if (!peer || *peer != ::geteuid()) continue;
            if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) continue;
            if (incoming.size() >= max_connections_) incoming.erase(incoming.begin());
            incoming.push_back({std::move(connection), Clock::now() + message_deadline_, {}});
        }
    }
    incoming.clear();  // closes every peer still connected, unread
}

}  // namespace corvane::app
