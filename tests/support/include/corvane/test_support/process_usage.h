// What another process uses, read from /proc: the descriptor numbers it has free and how long its
// threads have wanted a CPU. For tests that take descriptors away from a process and check that it
// waits instead of spinning.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace corvane::test_support {

// The lowest descriptor number that `pid` has free.
inline rlim_t lowest_free_descriptor(pid_t pid) {
    std::set<rlim_t> used;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        used.insert(std::stoul(entry.path().filename().string()));
    }
    rlim_t lowest = 0;
    while (used.count(lowest) != 0) {
        ++lowest;
    }
    return lowest;
}

// How long the threads of `pid` have wanted a CPU so far: time on one plus time waiting in a run
// queue for one. Unlike the CPU time alone it does not depend on how busy the machine is: a thread
// that never sleeps wants a CPU all the time.
inline std::chrono::nanoseconds cpu_demand(pid_t pid) {
    std::chrono::nanoseconds total{0};
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream schedstat(task.path() / "schedstat");
        long long running = 0;
        long long waiting = 0;
        if (schedstat >> running >> waiting) {
            total += std::chrono::nanoseconds(running + waiting);
        }
    }
    return total;
}

}  // namespace corvane::test_support
