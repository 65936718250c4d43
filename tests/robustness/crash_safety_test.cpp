// Crash safety of the two files the program rewrites: a child process rewrites credential.json
// (FileStore::save_credential) or shell-state.json (ShellSettings::save) in a tight loop and is
// killed with SIGKILL at a random moment; after every kill the file must hold one complete version,
// old or new, with the permissions its writer promises. Bounded in trials and time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/core/store.h"
#include "corvane/shell/settings.h"
#include "corvane/test_support/files.h"
#include "corvane/test_support/temp_dir.h"

namespace corvane::robustness {

using namespace test_support;
using namespace std::chrono_literals;
namespace {

namespace fs = std::filesystem;
namespace store = core::store;

constexpr int kMaxTrials = 200;
constexpr auto kTimeBudget = 3s;
constexpr mode_t kUmask = 027;

// One file and its writer. `write(home, i)` writes version i % 2 and is run in the child only.
struct Rewriter {
    std::string name;
    std::string file;
    std::function<void(const fs::path& home, std::uint64_t i)> write;
    std::vector<std::string> versions;  // the complete contents the file may hold
    mode_t mode;                        // its permission bits under kUmask
    friend void PrintTo(const Rewriter& rewriter, std::ostream* out) { *out << rewriter.name; }
};

std::vector<Rewriter> rewriters() {
    const store::Credential a{"link-a", "token-a"};
    const store::Credential b{"link-bb", std::string(3000, 't')};  // a longer version: more to tear
    return {
        {"credential",
         "credential.json",
         [a, b](const fs::path& home, std::uint64_t i) {
             auto file_store = store::FileStore::open(home / "credential.json");
             if (!file_store.save_credential(i % 2 == 0 ? a : b)) {
                 ::_exit(3);
             }
         },
         {R"({"credential":{"link_id":"link-a","token":"token-a"},"session":{}})",
          R"({"credential":{"link_id":"link-bb","token":")" + std::string(3000, 't') +
              R"("},"session":{}})"},
         0600},
        {"settings",
         "shell-state.json",
         [](const fs::path& home, std::uint64_t i) {
             shell::settings::ShellSettings settings;
             settings.autostart_decided = i % 2 == 0;
             if (!settings.save(home, core::files::posix_file_system())) {
                 ::_exit(3);
             }
         },
         {"{\n  \"autostart_decided\": true\n}", "{\n  \"autostart_decided\": false\n}"},
         0666 & ~kUmask},
    };
}

class CrashSafety : public testing::TestWithParam<Rewriter> {};

TEST_P(CrashSafety, EveryKillLeavesACompleteVersionWithItsPermissions) {
    const Rewriter& rewriter = GetParam();
    const TempDir home;
    const fs::path file = home.path() / rewriter.file;

    // Writes completed by the children, counted in memory shared with them.
    auto* writes = static_cast<std::atomic<std::uint64_t>*>(
        ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
               MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(writes, MAP_FAILED);
    new (writes) std::atomic<std::uint64_t>(0);

    const mode_t previous_umask = ::umask(kUmask);
    rewriter.write(home.path(), 0);  // the file exists before the first kill
    ASSERT_EQ(read_text(file), rewriter.versions[0]);

    // Kill points spread over whole rewrites: measure how long one takes here (flushes to stable
    // storage dominate, and differ from disk to disk), then wait until the child is inside its
    // loop and kill it anywhere within the next two rewrites.
    const auto started = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < 4; ++i) {
        rewriter.write(home.path(), 2 * i);
    }
    const auto rewrite_us = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - started)
                                .count() /
                            4;
    ::umask(previous_umask);
    std::mt19937 random(20261216);  // fixed: a failing trial can be replayed
    std::uniform_int_distribution<std::int64_t> delay_us(0, 2 * rewrite_us + 50);
    const auto deadline = std::chrono::steady_clock::now() + kTimeBudget;
    int trials = 0;
    for (; trials < kMaxTrials && std::chrono::steady_clock::now() < deadline; ++trials) {
        const std::uint64_t before = writes->load();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::umask(kUmask);
            for (std::uint64_t i = static_cast<std::uint64_t>(trials);; ++i) {
                rewriter.write(home.path(), i);
                writes->fetch_add(1);
            }
        }
        while (writes->load() == before && std::chrono::steady_clock::now() < deadline + 5s) {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself (status " << status
                                         << "): a save failed in trial " << trials;

        SCOPED_TRACE("trial " + std::to_string(trials));
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << "the file is gone";
        const std::string content = read_text(file);
        EXPECT_TRUE(content == rewriter.versions[0] || content == rewriter.versions[1])
            << "torn file of " << content.size() << " bytes: " << content.substr(0, 80);
        EXPECT_EQ(info.st_mode & 07777, rewriter.mode);
        if (HasFailure()) {
            break;
        }
    }

    // Temporary files that killed writers left behind: reported, they hold no state anyone reads.
    // They must not be readable more widely than the file they were meant to become.
    std::size_t leftovers = 0;
    for (const auto& entry : fs::directory_iterator(home.path())) {
        if (entry.path().filename() == rewriter.file) {
            continue;
        }
        ++leftovers;
        struct stat info {};
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777 & ~rewriter.mode, 0u) << entry.path();
    }
    std::cout << "[ crash    ] " << rewriter.name << ": " << trials << " kills, " << writes->load()
              << " completed rewrites, " << leftovers << " temporary files left behind\n";
    ::munmap(writes, sizeof(std::atomic<std::uint64_t>));
    EXPECT_GT(trials, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, CrashSafety, testing::ValuesIn(rewriters()),
                         [](const testing::TestParamInfo<Rewriter>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace corvane::robustness
