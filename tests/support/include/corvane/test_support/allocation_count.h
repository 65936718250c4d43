// Counts the heap allocations of the process. Linking `corvane_allocation_count` replaces the
// global operator new of the whole binary, so a benchmark or a test that links it can tell how
// many allocations a piece of work makes; give such tests a binary of their own.
#pragma once

#include <cstdint>

namespace corvane::test_support {

// Allocations made by the process so far, on every thread.
std::uint64_t allocation_count();

}  // namespace corvane::test_support
