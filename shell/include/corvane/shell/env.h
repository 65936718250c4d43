// What the runtime asks of the operating system, in one object handed down from assembly: the file
// system, the process environment, the wall clock, detached threads and the pause between a
// worker's passes. Production passes the
// POSIX default (posix_env); tests pass fakes, so that the real assembly runs over a temporary
// home, a table of variables, a clock they set and threads that never start.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/core/file_system.h"

namespace corvane::shell {

// Gives the raw bytes of a variable, or nothing when it is not present.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment (getenv). Reads only; safe as long as nobody changes the environment
// concurrently (this program never does).
Environment process_environment();

// A variable counts as set only when it is present and its value is valid UTF-8; an empty value
// counts as set. Gives the value when set, nothing otherwise.
std::optional<std::string> env_text(const Environment& env, std::string_view name);

// The runtime's view of the operating system. The file system stays its own interface
// (core::files::FileSystem, with its rules on links and modes); the environment hands it out with
// the rest. Shared by reference count between assembly's result and the worker threads, which keep
// it for the life of the process.
class Env {
  public:
    virtual ~Env() = default;

    // Every file the runtime, its stores and its log touch.
    virtual core::files::FileSystem& files() = 0;
    // The variables the runtime's rules read (home directory, port, device name).
    virtual const Environment& variables() const = 0;
    // The wall clock: log lines and pairing-code digests. (The core's executor reads the wall
    // clock itself on each tick.)
    virtual std::chrono::system_clock::time_point now() = 0;
    // Starts `body` on a new detached thread (default stack size, no name) inside run_thread, so a
    // poisoned lock ends only that thread. A thread that cannot be started stops the program with
    // "failed to spawn thread" and status 101.
    virtual void start_thread(std::function<void()> body) = 0;
    // Blocks the calling thread for `pause`: the wait of a worker thread between its passes.
    virtual void sleep_for(std::chrono::seconds pause) = 0;

  protected:
    Env() = default;
    Env(const Env&) = default;
    Env& operator=(const Env&) = default;
};

using SharedEnv = std::shared_ptr<Env>;

// The operating system itself: posix_file_system, process_environment, the system clock,
// std::thread and std::this_thread::sleep_for. One object for the whole process, never
// destroyed; any thread may use it.
SharedEnv posix_env();
// The same with the variables of `variables` in place of the process environment, for tests and
// benchmarks that run the real assembly with its threads.
SharedEnv posix_env(Environment variables);

}  // namespace corvane::shell
