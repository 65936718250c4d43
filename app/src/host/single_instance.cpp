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

// More than any launch can send: Linux gives a program's arguments and environment together at
// most 6 MiB, and replacing invalid UTF-8 at most triples them. A connection that sends more is no
// launch and is dropped.
constexpr std::size_t kLongestLaunch = std::size_t{32} << 20;

using core::posix::os_error_message;
using core::posix::UniqueFd;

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

// Who holds a name, for the user to see: "user NAME (uid N)", or "uid N" without an account.
std::string owner_text(uid_t uid) {
    std::string number = "uid " + std::to_string(uid);
    if (auto account = core::posix::account_of(uid); account && !account->name.empty()) {
        return "user " + account->name + " (" + number + ")";
    }
    return number;
}

Expected<uid_t, std::string> kernel_peer_uid(int fd) {
#if defined(SO_PEERCRED)
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return unexpected(os_error_message("peer credentials", errno));
    }
    return credentials.uid;
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0)
        return unexpected(os_error_message("peer credentials", errno));
    return uid;
#endif
}

// One connection being read by the listener: the bytes so far and when it must have ended.
struct Incoming {
    UniqueFd fd;
    std::chrono::steady_clock::time_point deadline;
    std::string data;          // kept while the message is within the limit
    std::size_t received = 0;  // all bytes read, kept or not
};

// What one read from a connection came to.
enum class ReadOutcome {
    Pending,  // more may come
    Ended,    // the peer closed its end: the message is complete
    Dropped,  // too long, or the connection failed: act on nothing
};

// A message past `limit` is read on and thrown away, so that its sender's writes complete and the
// launch still counts; only past kLongestLaunch is the connection given up.
ReadOutcome read_available(Incoming& in, std::size_t limit) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(in.fd.get(), buffer, sizeof(buffer), 0);
        if (n > 0) {
            in.received += static_cast<std::size_t>(n);
            if (in.received > kLongestLaunch) return ReadOutcome::Dropped;
            if (in.received <= limit) {
                in.data.append(buffer, static_cast<std::size_t>(n));
            } else if (!in.data.empty()) {
                std::string().swap(in.data);
            }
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
        if (fd.get() < 0) return unexpected(os_error_message("lock " + path.string(), errno));
        // A lock file planted by someone else could be held by them forever.
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0)
            return unexpected(os_error_message("lock " + path.string(), errno));
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            return unexpected("lock " + path.string() + " belongs to another user");
        }
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) return unexpected(os_error_message("lock " + path.string(), errno));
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

Expected<void, std::string> own_private_folder(const std::filesystem::path& path, bool make) {
    const uid_t me = ::geteuid();
    if (make && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return unexpected(os_error_message("folder " + path.string(), errno));
    }
    // Whatever is at the name is taken as it is, never through a link.
    UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (folder.get() < 0) {
        const int err = errno;
        if (::lstat(path.c_str(), &info) == 0 && info.st_uid != me) {
            return unexpected(path.string() + " belongs to " + owner_text(info.st_uid));
        }
        if (err == ELOOP || err == ENOTDIR) return unexpected(path.string() + " is not a folder");
        return unexpected(os_error_message("folder " + path.string(), err));
    }
    if (::fstat(folder.get(), &info) != 0) {
        return unexpected(os_error_message("folder " + path.string(), errno));
    }
    if (info.st_uid != me) {
        return unexpected(path.string() + " belongs to " + owner_text(info.st_uid));
    }
    // The user's own folder, opened to others by hand, is closed again; whatever another user put
    // in it meanwhile is for its user to refuse name by name, as anywhere.
    if (make && (info.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) {
        return unexpected(os_error_message("folder " + path.string(), errno));
    }
    return {};
}

SingleInstance::SingleInstance(std::string_view identifier, Options options)
    : note_(options.note ? std::move(options.note) : Note([](const std::string& line) {
          std::fprintf(stderr, "%s\n", line.c_str());
      })),
      peer_uid_(options.peer_uid ? std::move(options.peer_uid) : PeerUid(kernel_peer_uid)),
      message_deadline_(options.message_deadline),
      message_limit_(options.message_limit),
      max_connections_(std::max<std::size_t>(options.max_connections, 1)) {
    const std::filesystem::path dir =
        options.dir.empty() ? instance_dir(shell::process_environment()) : options.dir;
    const std::string stem = instance_socket_path(identifier, dir).stem().string();
    const uid_t me = ::geteuid();
    folder_ = dir;
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) {
        unusable_ = os_error_message("folder " + dir.string(), errno);
    } else if (!S_ISDIR(info.st_mode)) {
        unusable_ = os_error_message("folder " + dir.string(), ENOTDIR);
    } else if (info.st_uid == me && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        // Nobody else can make a name in it: the names go straight in.
    } else if ((info.st_uid != 0 && info.st_uid != me) ||
               ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)) {
        // Whoever may rename what is in it could swap the user's folder for one of their own
        // after it was checked.
        unusable_ = dir.string() + " lets " +
                    (info.st_uid != 0 && info.st_uid != me ? owner_text(info.st_uid)
                                                           : std::string("other users")) +
                    " replace the names in it";
    } else {
        // A shared folder such as /tmp (sticky: only the user can rename or remove what the user
        // owns). The user's own folder in it is checked once opened; after that its path is as
        // safe as a descriptor, since nobody else can move it.
        folder_ = dir / (stem + "_" + std::to_string(me));
        own_folder_ = true;
    }
    socket_path_ = folder_ / (stem + ".sock");
    lock_path_ = folder_ / (stem + ".lock");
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

Expected<SingleInstance::Role, std::string> SingleInstance::start(const InstanceMessage& message,
                                                                  Callback on_message) {
    on_message_ = std::move(on_message);
    if (!unusable_.empty()) return unexpected(unusable_);
    if (own_folder_) {
        if (auto opened = own_private_folder(folder_, true); !opened)
            return unexpected(opened.error());
    }
    // Check-and-listen happens under the lock: a launch that waits here finds the socket that the
    // launch before it has just bound, and connects to it instead of replacing it.
    auto lock = LockFile::acquire(lock_path_);
    if (!lock) return unexpected(lock.error());
    auto role = start_locked(message);
    if (role && *role == Role::Primary) listener_ = std::thread([this] { listen_loop(); });
    return role;
}

bool SingleInstance::notify_running(const InstanceMessage& message) {
    if (!unusable_.empty() || (own_folder_ && !own_private_folder(folder_, false))) return false;
    sockaddr_un address{};
    if (!fill_address(socket_path_, &address)) return false;
    switch (reach_running(address, message, nullptr)) {
        case Reach::Delivered:
        case Reach::Undelivered:
            return true;
        case Reach::Absent:
        case Reach::Refused:
            break;
    }
    return false;
}

SingleInstance::Reach SingleInstance::reach_running(const sockaddr_un& address,
                                                    const InstanceMessage& message,
                                                    std::string* refusal) {
    const auto refuse = [refusal](std::string text) {
        if (refusal != nullptr) *refusal = std::move(text);
        return Reach::Refused;
    };
    struct stat info {};
    if (::lstat(socket_path_.c_str(), &info) != 0) {
        return errno == ENOENT ? Reach::Absent
                               : refuse(os_error_message(socket_path_.string(), errno));
    }
    // Only a socket of our own is ours to talk to or replace.
    if (!S_ISSOCK(info.st_mode)) return refuse(socket_path_.string() + " is not a socket");
    if (info.st_uid != ::geteuid())
        return refuse(socket_path_.string() + " belongs to " + owner_text(info.st_uid));
    // Made before connecting: the instance's deadline runs from its accept.
    const std::string bytes = encode_instance_message(message.cwd, message.args);
    UniqueFd client(stream_socket());
    if (client.get() < 0) return refuse(os_error_message("socket", errno));
    // The connect (while the instance's queue is full) and each send (while it reads nothing) wait
    // no longer than the instance would wait for this launch.
    const timeval timeout = core::posix::as_timeval(message_deadline_);
    ::setsockopt(client.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    const auto undelivered = [&](int err) {
        note_("single instance: the running instance did not take this launch's message (" +
              (err == EAGAIN || err == EWOULDBLOCK
                   ? "it took nothing for " + std::to_string(message_deadline_.count()) + " ms"
                   : os_error_message("send", err)) +
              "); it runs on, and this launch ends");
        return Reach::Undelivered;
    };
    int rc = 0;
    do {
        rc = ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT) return Reach::Absent;
        // Someone listens on this user's own socket, which only this user can have bound.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return undelivered(errno);
        return refuse(os_error_message("connect", errno));
    }
    auto peer = peer_uid_(client.get());
    if (!peer) return refuse(peer.error());
    if (*peer != ::geteuid()) return refuse("the running instance belongs to another user");
    // From here an instance of this user is there, and this launch never becomes another one.
    if (auto sent = core::posix::send_all(client.get(), bytes); !sent) {
        return undelivered(sent.error().value());
    }
    return Reach::Delivered;
}

Expected<SingleInstance::Role, std::string> SingleInstance::start_locked(
    const InstanceMessage& message) {
    sockaddr_un address{};
    if (!fill_address(socket_path_, &address)) {
        return unexpected(socket_path_.string() + ": socket path too long");
    }

    std::string refusal;
    switch (reach_running(address, message, &refusal)) {
        case Reach::Delivered:
        case Reach::Undelivered:
            return Role::Secondary;
        case Reach::Refused:
            return unexpected(std::move(refusal));
        case Reach::Absent:
            break;
    }
    // Nobody accepts on it: a socket left behind by an instance that ended.
    if (::unlink(socket_path_.c_str()) != 0 && errno != ENOENT) {
        return unexpected(os_error_message("remove stale socket", errno));
    }

    UniqueFd server(stream_socket());
    if (server.get() < 0) return unexpected(os_error_message("socket", errno));
    if (::bind(server.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return unexpected(os_error_message("bind " + socket_path_.string(), errno));
    }
    if (::listen(server.get(), 16) != 0) {
        const int err = errno;
        ::unlink(socket_path_.c_str());
        return unexpected(os_error_message("listen", err));
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        const int err = errno;
        ::unlink(socket_path_.c_str());
        return unexpected(os_error_message("pipe", err));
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
            const bool cut = it->received > message_limit_;
            it = incoming.erase(it);
            switch (outcome) {
                case ReadOutcome::Ended:
                    if (on_message_)
                        on_message_(cut ? InstanceMessage{} : decode_instance_message(data));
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
