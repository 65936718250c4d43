// A runtime environment (shell::Env) for tests: the real file system behind a FaultyFileSystem,
// variables from a table, a clock the test may fix, threads that are counted but never started,
// so that the real assembly builds a runtime without any worker running beside the test, and
// pauses that return at once, so that a test drives a worker's passes on its own thread.
// Header-only, for the suites that link the shell.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvane/shell/env.h"
#include "corvane/test_support/fake_env.h"
#include "corvane/test_support/faulty_file_system.h"

namespace corvane::test_support {

class FakeEnv final : public shell::Env {
  public:
    explicit FakeEnv(std::map<std::string, std::string> variables)
        : variables_(fake_env(std::move(variables))) {}

    static std::shared_ptr<FakeEnv> make(std::map<std::string, std::string> variables) {
        return std::make_shared<FakeEnv>(std::move(variables));
    }

    core::files::FileSystem& files() override { return file_system; }
    const shell::Environment& variables() const override { return variables_; }
    std::chrono::system_clock::time_point now() override {
        return time.value_or(std::chrono::system_clock::now());
    }
    // The body is dropped at once: it holds a reference to this environment, which kept would
    // never be freed.
    void start_thread(std::function<void()>) override { ++threads_asked; }
    // Records the pause and returns at once while `passes` allows; then throws Stopped, which
    // ends a worker's endless loop in the test that runs it.
    void sleep_for(std::chrono::seconds pause) override {
        pauses.push_back(pause);
        if (passes == 0) throw Stopped{};
        --passes;
    }

    // Thrown by sleep_for once the passes are used up.
    struct Stopped {};

    // Faults the test asks for; every other call reaches the real file system.
    FaultyFileSystem file_system;
    // The clock's fixed time; the system clock while unset.
    std::optional<std::chrono::system_clock::time_point> time;
    // How many threads were asked for; none of them runs.
    int threads_asked = 0;
    // How many pauses return before one throws Stopped.
    int passes = 0;
    // Every pause asked for, in order.
    std::vector<std::chrono::seconds> pauses;

  private:
    shell::Environment variables_;
};

}  // namespace corvane::test_support
