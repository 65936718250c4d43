// Counts the heap allocations of the benchmark process: this binary replaces the global operator
// new, so a benchmark can report how many allocations one iteration of its body makes.
#pragma once

#include <cstdint>

namespace corvane::bench {

// Allocations made by the process so far, on every thread.
std::uint64_t allocation_count();

}  // namespace corvane::bench
