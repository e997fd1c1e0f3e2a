// The largest single block of heap memory asked for since the probe was
// reset, by any route: malloc and its relatives, new, new[], containers.
#pragma once

#include <cstddef>

namespace drusk::testing {

void resetAllocationProbe();
size_t largestAllocation();

}  // namespace drusk::testing
