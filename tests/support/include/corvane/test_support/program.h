// Drives the real `corvane` program from a test: starts it with an environment built from scratch,
// reads its standard output line by line, and looks at its descriptors and memory. Talk HTTP to it
// with the helpers of http_client.h.
//
// Thread: a Program belongs to the thread that started it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/core/posix.h"
#include "corvane/test_support/http_client.h"  // IWYU pragma: export (tests of the program speak to it)
#include "corvane/test_support/temp_dir.h"  // IWYU pragma: export (its homes live in one)

namespace corvane::test_support {

using namespace std::chrono_literals;

// The environment a child gets: exactly these variables (values are bytes, not necessarily UTF-8),
// plus the sanitizer options of the test's own environment.
using Environment = std::map<std::string, std::string>;

// The path of the `corvane` program under test.
std::filesystem::path program_path();

// Whether this system lets a test give a child a mount namespace of its own (root, or a container
// that permits it), which a Program with a private /tmp needs.
bool private_tmp_supported();

// How a child's standard streams are set up. By default standard input is /dev/null, standard
// output the pipe that `read_line` reads and standard error a file that `stderr_text` reads.
struct Streams {
    // Closed in the child: the program starts without that stream.
    bool close_stdin = false;
    bool close_stdout = false;
    bool close_stderr = false;
    // When not -1 (and standard error is not closed), standard error is this descriptor of the
    // test instead of the file.
    int stderr_fd = -1;
};

class Program {
  public:
    // Starts the program with `env` (see Environment) in `cwd`, its streams set up as `streams`
    // says. With `private_tmp`, the program sees that folder as /tmp (see private_tmp_supported;
    // without that support it ends with code 125 before it runs): the desktop program's
    // single-instance files stay in the test's folder. A non-empty `launcher` (an absolute path,
    // then its arguments) runs the program through it, e.g. {"/usr/bin/prlimit", "--as=N"}.
    Program(const Environment& env, const std::filesystem::path& cwd, Streams streams = {},
            const std::filesystem::path& private_tmp = {},
            const std::vector<std::string>& launcher = {});
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // Kills the program (SIGKILL) if it still runs.
    ~Program();

    pid_t pid() const { return pid_; }

    // The next whole line of standard output (without its line feed), or nothing when the output
    // ends or `timeout` passes first.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = 10s);
    // Everything of standard output not read yet, up to its end (or until `timeout` passes).
    std::string read_rest(std::chrono::milliseconds timeout = 10s);
    std::string stderr_text() const;

    // Whether the process still runs (it has not ended and was not reaped).
    bool running();
    // Waits up to `timeout` for the process to end; its wait status, or nothing if it still runs.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    // Sends `signal` and reaps the process; its wait status.
    int kill_and_wait(int signal);

    // Number of entries in /proc/<pid>/fd.
    std::size_t open_descriptors() const;
    // VmRSS from /proc/<pid>/status, in KiB.
    std::size_t resident_kib() const;

  private:
    pid_t pid_ = -1;
    core::posix::UniqueFd stdout_fd_;
    std::string pending_;
    std::filesystem::path stderr_path_;
    std::optional<int> status_;
};

// The headless program, started on a free port in `home`, after its second banner line (so it
// listens). Retries with another port when the first one was taken meanwhile.
struct Headless {
    Headless(const std::filesystem::path& home, const Environment& extra = {},
             const std::vector<std::string>& launcher = {});
    std::uint16_t port = 0;
    std::vector<std::string> banner;
    std::optional<Program> program;
};

}  // namespace corvane::test_support
