// Everything that runs at once in the program, at once and many times over, in one process: the
// HTTP server on its own thread answering clients on a real socket, the runtime operations of the
// page commands from several threads, pairing completions writing credential.json, the manifest
// re-check (with the manifest changing under it), executor ticks, and log lines from everywhere.
// Each result must be one the rules allow; the sanitizers (ThreadSanitizer in the tsan preset) see
// every interleaving this produces.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/shell/log.h"
#include "corvane/shell/runtime/assemble.h"
#include "corvane/shell/runtime/operations.h"
#include "corvane/shell/runtime/status.h"
#include "corvane/shell/web/listener.h"
#include "corvane/shell/web/serve.h"
#include "corvane/test_support/fake_env.h"
#include "corvane/test_support/http_client.h"
#include "corvane/test_support/temp_dir.h"

namespace corvane::robustness {

using namespace test_support;
using namespace std::chrono_literals;
namespace {

namespace fs = std::filesystem;
namespace runtime = shell::runtime;
namespace web = shell::web;

constexpr int kRounds = 200;

// Plain loops rather than std::regex, whose locale cache libstdc++ fills without a lock.
bool digits(const std::string& text) {
    return text.find_first_not_of("0123456789") == std::string::npos;
}

// A status that the rules allow: paired exactly when there is a link id, a pending code of six
// digits and never an expiry (only a receipt, which nothing here accepts, carries one), and a
// verdict that one of the manifests written here can give.
void expect_consistent(const runtime::StatusView& view) {
    EXPECT_EQ(view.version, "0.2.0");
    EXPECT_EQ(view.paired, view.link_id.has_value());
    EXPECT_FALSE(view.pending_expires_at.has_value());
    if (view.pending_code) {
        EXPECT_TRUE(view.pending_code->size() == 6 && digits(*view.pending_code))
            << *view.pending_code;
    }
    EXPECT_TRUE(view.update_verdict == "not_checked" || view.update_verdict == "available" ||
                view.update_verdict == "up_to_date")
        << view.update_verdict;
    EXPECT_FALSE(view.session_active);
}

TEST(RuntimeConcurrency, ServerOperationsRecheckTickAndLogTogether) {
    const TempDir dir;
    const fs::path home = dir.path() / "home";
    runtime::Assembled assembled =
        runtime::assemble("0.2.0", shell::posix_env(fake_env({{"CORVANE_HOME", home.string()}})));
    ASSERT_TRUE(assembled.executor) << "the executor could not be built";
    auto listener = web::bind_loopback(0);
    ASSERT_TRUE(listener.has_value()) << listener.error();
    const std::uint16_t port = listener->local_port();
    // The server has no way to stop; it ends with the test process.
    std::thread(web::serve, std::move(*listener), assembled.web, web::kIoTimeout).detach();

    web::SharedWebState state = assembled.web;
    std::vector<std::thread> threads;
    threads.reserve(3);
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const auto begun = runtime::begin_pairing(*state);
                ASSERT_TRUE(begun.has_value()) << begun.error();
                expect_consistent(*begun);
                expect_consistent(runtime::status_view(*state));
                if ((i + t) % 7 == 0) {
                    // Completing pairing is no operation of the program; it writes the store
                    // under the same lock as everything else.
                    const auto done =
                        state->lock()->pairing->complete("link-" + std::to_string(t), "token");
                    EXPECT_TRUE(done.has_value()) << done.error();
                }
                expect_consistent(runtime::end_session(*state));
                const auto unbound = runtime::unbind(*state);
                ASSERT_TRUE(unbound.has_value()) << unbound.error();
                expect_consistent(*unbound);
            }
        });
    }
    threads.emplace_back([&] {
        fs::create_directories(home / "release");
        for (int i = 0; i < kRounds; ++i) {
            std::ofstream(home / "release" / "latest.json", std::ios::trunc)
                << R"({"version":")" << (i % 2 == 0 ? "0.3.0" : "0.2.0")
                << R"(","min_supported_version":"0.1.0","platforms":{}})";
            runtime::recheck_once(*assembled.env, home, *state);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            runtime::tick_once(*assembled.env, home, *assembled.executor);
        }
    });
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const char* const calls[][2] = {{"GET", "/api/local/status"},
                                            {"POST", "/api/local/pairing/begin"},
                                            {"POST", "/api/local/session/end"},
                                            {"POST", "/api/local/unbind"},
                                            {"GET", "/"}};
            for (int i = 0; i < kRounds; ++i) {
                const auto& call = calls[(i + t) % 5];
                const Exchange reply = http_exchange(port, request(call[0], call[1], port));
                EXPECT_TRUE(reply.complete);
                EXPECT_EQ(reply.status, 200) << call[0] << " " << call[1] << ": " << reply.reply;
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                shell::log::log_line(home, "stress " + std::to_string(t) + " " + std::to_string(i),
                                     *shell::posix_env());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    // Every log line whole: the time, a blank, a message; each of ours exactly once.
    std::ifstream log(home / "logs" / "corvane.log");
    std::string line;
    int ours = 0;
    while (std::getline(log, line)) {
        const auto blank = line.find(' ');
        EXPECT_TRUE(blank != std::string::npos && blank > 0 && digits(line.substr(0, blank)))
            << line;
        ours += line.find(" stress ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(ours, 2 * kRounds);
    expect_consistent(runtime::status_view(*state));
}

}  // namespace
}  // namespace corvane::robustness
