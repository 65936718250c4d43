/*
 * Replaces the global plain and array operator new and delete so that each allocation through them
 * adds one to a process-wide counter that allocation_count reads, while delete hands the block
 * straight to free.
 */
#include "corvane/test_support/allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> g_allocations{0};

void* counted_allocation(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request still asks malloc for one byte, because operator new must return a
    // distinct non-null pointer.
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

}  // namespace

namespace corvane::test_support {

std::uint64_t allocation_count() {
    return g_allocations.load(std::memory_order_relaxed);
}

}  // namespace corvane::test_support

void* operator new(std::size_t size) {
    return counted_allocation(size);
}

void* operator new[](std::size_t size) {
    return counted_allocation(size);
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete[](void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
