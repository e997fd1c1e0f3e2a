#include "allocation_probe.h"

#include <atomic>

#include "allocation_probe_platform.h"

namespace drusk::testing {

namespace {

std::atomic<size_t> largest{0};

}  // namespace

void recordAllocation(size_t size) {
    size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
}

void resetAllocationProbe() {
    largest = 0;
}

size_t largestAllocation() {
    return largest.load();
}

}  // namespace drusk::testing
