/*
 * Lets a test run LeakSanitizer's check inside a program that keeps running, only under
 * AddressSanitizer. The constructor makes a FIFO and `environment` gives the variables that
 * preload the probe library and tell it the FIFO and answer paths. So the probe must be
 * constructed, and its environment passed when the program starts, before `check` is called.
 * `check` writes one byte to the FIFO, then polls the answer file for the number the probe writes.
 */
#include "leak_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace corvane::robustness {

using namespace test_support;

LeakProbe::LeakProbe(const std::filesystem::path& dir)
    : fifo_(dir / "leak-probe.fifo"), out_(dir / "leak-probe.out") {
    if (under_address_sanitizer()) {
        ::mkfifo(fifo_.c_str(), 0600);
    }
}

Environment LeakProbe::environment() const {
    if (!under_address_sanitizer()) {
        return {};
    }
    // The probe is not built with the sanitizer, so it may come before the sanitizer's runtime
    // among the preloaded libraries.
    const char* inherited = std::getenv("ASAN_OPTIONS");
    // Appends to any inherited options, so "detect_leaks=1" becomes
    // "detect_leaks=1:verify_asan_link_order=0".
    std::string options = inherited != nullptr ? std::string(inherited) + ":" : std::string();
    options += "verify_asan_link_order=0";
    return {{"LD_PRELOAD", CORVANE_LEAK_PROBE_PATH},
            {"ASAN_OPTIONS", options},
            {"CORVANE_LEAK_PROBE_FIFO", fifo_.string()},
            {"CORVANE_LEAK_PROBE_OUT", out_.string()}};
}

std::optional<int> LeakProbe::check(Program& program) {
    if (!under_address_sanitizer()) {
        return 0;
    }
    // Removes the previous answer so an old result is not read as this check's.
    std::filesystem::remove(out_);
    // Non-blocking open fails until the probe has the FIFO open for reading.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int fd = -1;
    while (fd < 0 && std::chrono::steady_clock::now() < deadline && program.running()) {
        fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (fd < 0) {
        return std::nullopt;
    }
    const char byte = 'x';
    const bool sent = ::write(fd, &byte, 1) == 1;
    ::close(fd);
    if (!sent) {
        return std::nullopt;
    }
    // Shares the one-minute deadline with the open loop above.
    while (std::chrono::steady_clock::now() < deadline && program.running()) {
        std::ifstream in(out_);
        int result = -1;
        if (in >> result) {
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

}  // namespace corvane::robustness
