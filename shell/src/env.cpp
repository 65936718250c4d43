/*
 * Gives the runtime its view of the real system. PosixEnv serves files, variables, the clock,
 * detached threads and sleeps, and process_environment reads variables through getenv. env_text
 * lets only valid UTF-8 values through. posix_env() returns one shared process instance, while its
 * overload wraps whatever lookup it is given.
 */
#include "corvane/shell/env.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "corvane/core/text.h"
#include "corvane/shell/guarded.h"

namespace corvane::shell {

namespace {

class PosixEnv final : public Env {
  public:
    explicit PosixEnv(Environment variables) : variables_(std::move(variables)) {}

    core::files::FileSystem& files() override { return core::files::posix_file_system(); }
    const Environment& variables() const override { return variables_; }
    std::chrono::system_clock::time_point now() override {
        return std::chrono::system_clock::now();
    }
    void start_thread(std::function<void()> body) override {
        try {
            // The thread is detached and never joined. If it cannot be started, the message goes
            // out in one raw write and std::_Exit(101) ends the process at once, with no unwinding
            // and no exit handlers.
            std::thread([body = std::move(body)]() mutable { run_thread(body); }).detach();
        } catch (const std::system_error&) {
            constexpr std::string_view kMessage = "failed to spawn thread\n";
            [[maybe_unused]] const ssize_t written =
                ::write(STDERR_FILENO, kMessage.data(), kMessage.size());
            std::_Exit(101);
        }
    }
    void sleep_for(std::chrono::seconds pause) override { std::this_thread::sleep_for(pause); }

  private:
    Environment variables_;
};

}  // namespace

Environment process_environment() {
    // The name is copied into a std::string because getenv needs a null-terminated string, which a
    // string_view does not promise.
    return [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
}

std::optional<std::string> env_text(const Environment& env, std::string_view name) {
    std::optional<std::string> value = env(name);
    // An unset variable and one whose bytes are not valid UTF-8 both read as absent.
    if (!value || !core::text::is_valid_utf8(*value)) {
        return std::nullopt;
    }
    return value;
}

SharedEnv posix_env() {
    // Never destroyed: detached threads may use it while the process ends.
    static const auto* const kProcess =
        new SharedEnv(std::make_shared<PosixEnv>(process_environment()));
    return *kProcess;
}

SharedEnv posix_env(Environment variables) {
    return std::make_shared<PosixEnv>(std::move(variables));
}

}  // namespace corvane::shell
