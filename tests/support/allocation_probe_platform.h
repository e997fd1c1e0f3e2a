// How the allocation probe hears of every block: each platform's form in
// allocation_probe_posix.cpp or allocation_probe_windows.cpp stands in for
// the C library's allocator (or hooks the sanitizer's) and tells
// allocation_probe.cpp of each size asked for.
#pragma once

#include <cstddef>

namespace drusk::testing {

// Notes a block of size bytes asked for; safe from inside malloc.
void recordAllocation(size_t size);

}  // namespace drusk::testing
