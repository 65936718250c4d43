/*
 * Starts the program under test as a child process with a chosen environment, working directory,
 * standard streams and, optionally, a private /tmp in its own mount namespace. The test then reads
 * the child's stdout through a pipe, reads its stderr from a temp file, and watches, kills or
 * inspects it through /proc. Program holds the child's pid, the pipe's read end, a buffer of
 * unread output shared by read_line and read_rest, and a cached wait status. Whichever of running,
 * wait_exit or kill_and_wait reaps the child first stores that status. Headless starts the program
 * on a fresh port and retries when its stderr reports a bind failure.
 */
#include "corvane/test_support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace corvane::test_support {

namespace fs = std::filesystem;

namespace {

// Reads errno when the exception is built, so it must be called straight after the failing call,
// before anything else can change errno.
[[noreturn]] void fail_errno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Variables of the test's own environment that every child keeps: the sanitizers' options, so
// that a child built with them reports the same way as the test.
constexpr std::array kInherited = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS",
                                   "PATH"};

}  // namespace

fs::path program_path() {
    return CORVANE_PROGRAM_PATH;
}

// The probe runs once per process, in a forked child, so the test process never changes namespace
// itself; the answer is cached in the static.
bool private_tmp_supported() {
    static const bool supported = [] {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }();
    return supported;
}

Program::Program(const Environment& env, const fs::path& cwd, Streams streams,
                 const fs::path& private_tmp, const std::vector<std::string>& launcher) {
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) {
        entries.push_back(std::string(name).append("=").append(value));
    }
    // An inherited variable is added only when the caller's env does not set it, so an explicit
    // value wins; variables unset in the test's environment are left out.
    for (const char* name : kInherited) {
        if (env.count(name) == 0) {
            if (const char* value = std::getenv(name)) {
                entries.push_back(std::string(name) + "=" + value);
            }
        }
    }
    // envp points into the strings of entries, which must not change between here and execve.
    std::vector<char*> envp;
    envp.reserve(entries.size());
    for (auto& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    // The counter keeps paths apart between Programs of one process, and the pid keeps them apart
    // between test processes.
    static std::atomic<unsigned> serial{0};
    stderr_path_ = fs::temp_directory_path() / ("corvane-rob-stderr-" + std::to_string(::getpid()) +
                                                "-" + std::to_string(serial.fetch_add(1)));
    const std::string program = program_path().string();
    const std::string workdir = cwd.string();
    const std::string errpath = stderr_path_.string();
    const std::string tmp = private_tmp.string();
    // The program's own tree may lie under the real /tmp (a checkout there): the folder at its top
    // is bound into the private /tmp at the same place, or the program would not be found.
    std::string keep_real;
    std::string keep_private;
    // Example: program /tmp/w/bin/corvane with private tmp /p gives top "w", keep_real /tmp/w and
    // keep_private /p/w; for /tmp/prog, find returns npos and substr takes the rest, "prog".
    if (!tmp.empty() && program.rfind("/tmp/", 0) == 0) {
        const std::string top = program.substr(5, program.find('/', 5) - 5);
        keep_real = "/tmp/" + top;
        keep_private = tmp + "/" + top;
    }
    // The launcher's words come first, so execve runs argv[0] as a path with no PATH search.
    std::vector<std::string> words = launcher;
    words.push_back(program);
    std::vector<char*> argv;
    argv.reserve(words.size());
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        fail_errno("pipe2");
    }
    // Owned here so that a failed fork leaves no descriptor behind.
    core::posix::UniqueFd read_end(out[0]);
    core::posix::UniqueFd write_end(out[1]);
    pid_ = ::fork();
    if (pid_ < 0) {
        fail_errno("fork");
    }
    if (pid_ == 0) {
        // Child: only async-signal-safe calls from here on.
        // Close-on-exec: the program gets the three streams and no other descriptor of ours.
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // With a caller's stderr_fd no file is written at stderr_path_, and stderr_text yields
        // empty text.
        const int err =
            streams.stderr_fd >= 0
                ? streams.stderr_fd
                : ::open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Exit code 126 marks a setup failure, 125 a failed private /tmp and 127 a failed exec, so
        // a test can tell them apart in the wait status.
        if (in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(workdir.c_str()) != 0) {
            ::_exit(126);
        }
        // After chdir: the working directory may itself lie under the real /tmp.
        if (!tmp.empty() &&
            (::unshare(CLONE_NEWNS) != 0 ||
             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             (!keep_real.empty() &&
              ((::mkdir(keep_private.c_str(), 0700) != 0 && errno != EEXIST) ||
               ::mount(keep_real.c_str(), keep_private.c_str(), nullptr, MS_BIND, nullptr) != 0)) ||
             ::mount(tmp.c_str(), "/tmp", nullptr, MS_BIND | MS_REC, nullptr) != 0)) {
            ::_exit(125);
        }
        // Closing comes after the dup2 calls, so the program starts with that stream absent rather
        // than redirected.
        if ((streams.close_stdin && ::close(0) != 0) || (streams.close_stdout && ::close(1) != 0) ||
            (streams.close_stderr && ::close(2) != 0)) {
            ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The parent's copy of the write end must close, or the pipe would never reach end of file and
    // readers would wait out their whole timeout.
    write_end.reset();
    stdout_fd_ = std::move(read_end);
}

// An unreaped child is killed and reaped so that no process outlives the test; removal errors,
// such as a file never created, are ignored.
Program::~Program() {
    if (!status_ && pid_ > 0) {
        kill_and_wait(SIGKILL);
    }
    std::error_code ignored;
    fs::remove(stderr_path_, ignored);
}

// Returns the next line without its newline. It gives nullopt on timeout, poll error, end of file
// or read error; a final line with no newline stays in pending_ for read_rest.
std::optional<std::string> Program::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remaining time is worked out on every pass, so several reads together stay within
        // one timeout; under a millisecond left truncates to 0 and ends the wait.
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{stdout_fd_.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t n = ::read(stdout_fd_.get(), buffer, sizeof buffer);
        if (n <= 0) {
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

// Returns buffered text plus whatever arrives before end of file, timeout or error; it never
// signals failure, and a child that keeps stdout open makes it wait the full timeout.
std::string Program::read_rest(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string text = std::move(pending_);
    // A moved-from string is only valid, not surely empty, so it is cleared.
    pending_.clear();
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return text;
        }
        pollfd p{stdout_fd_.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return text;
        }
        char buffer[4096];
        const ssize_t n = ::read(stdout_fd_.get(), buffer, sizeof buffer);
        if (n <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string Program::stderr_text() const {
    std::ifstream in(stderr_path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Once reaped, the pid cannot be waited for again, so the cached status answers every later call.
bool Program::running() {
    if (status_) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

// Polls every 10 ms and returns the raw wait status, to be read with WIFEXITED and the like; on
// timeout the child is left running.
std::optional<int> Program::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
    return status_;
}

// Waits with no timeout, so it returns only once the child has ended; an already reaped child gets
// no signal.
int Program::kill_and_wait(int signal) {
    if (!status_) {
        ::kill(pid_, signal);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = status;
    }
    return *status_;
}

// Counts entries in /proc/<pid>/fd, so the child must still exist.
std::size_t Program::open_descriptors() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd")) {
        ++count;
    }
    return count;
}

// A line such as "VmRSS:   1234 kB" gives 1234, since stoul skips leading spaces and stops at the
// space; with no such line the result is 0.
std::size_t Program::resident_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoul(line.substr(6));
        }
    }
    return 0;
}

Headless::Headless(const fs::path& home, const Environment& extra,
                   const std::vector<std::string>& launcher) {
    // Each attempt takes a new port, and the loop retries only when the port was taken.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = free_port();
        Environment env = extra;
        env["CORVANE_HEADLESS"] = "1";
        env["CORVANE_HOME"] = home.string();
        env["CORVANE_PORT"] = std::to_string(port);
        // The working directory is home's parent; the empty path means no private /tmp.
        program.emplace(env, home.parent_path(), Streams{}, fs::path{}, launcher);
        banner.clear();
        // Startup counts as done once two stdout lines arrive, each within 30 seconds.
        while (banner.size() < 2) {
            auto line = program->read_line(30s);
            if (!line) {
                break;
            }
            banner.push_back(*line);
        }
        if (banner.size() == 2) {
            return;
        }
        // The port was taken between the probe and the bind: try another.
        const bool taken = program->stderr_text().find("bind loopback") != std::string::npos;
        program.reset();
        // Any other failure ends the retries at once.
        if (!taken) {
            break;
        }
    }
    throw std::runtime_error("the headless program did not start listening");
}

}  // namespace corvane::test_support
