// LeakSanitizer for a program that never exits: under AddressSanitizer, the program under test is
// started with leak_probe_lib preloaded, and `check` asks it to run the leak check now.
// Elsewhere the probe does nothing and `environment` is empty.
#pragma once

#include <filesystem>
#include <optional>

#include "corvane/test_support/program.h"

namespace corvane::robustness {

using namespace test_support;

class LeakProbe {
  public:
    // Makes its FIFO in `dir` (under AddressSanitizer only).
    explicit LeakProbe(const std::filesystem::path& dir);

    static constexpr bool under_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
        return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        return true;
#else
        return false;
#endif
#else
        return false;
#endif
    }

    // The variables that preload the probe into a program; empty without AddressSanitizer.
    Environment environment() const;

    // Runs the leak check in `program`: 0 when it found no leak, 1 when it found some (the report
    // is on the program's standard error), nothing when the probe did not answer within a minute.
    std::optional<int> check(Program& program);

  private:
    std::filesystem::path fifo_;
    std::filesystem::path out_;
};

}  // namespace corvane::robustness
