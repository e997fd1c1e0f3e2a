// The Windows form of the screen's memory from the system.
#include "screen/system_memory.h"

#include <windows.h>

#include <cstdlib>

namespace drusk {

// Windows' C runtime has no aligned_alloc; its own pair frees what it gives.
void* allocateAligned(size_t alignment, size_t bytes) {
    return _aligned_malloc(bytes, alignment);
}

void freeAligned(void* block) {
    _aligned_free(block);
}

// Committed pages are zeroed by the system when first touched; nothing is
// taken from memory until then.
uint8_t* reserveAddressSpace(size_t size) {
    return static_cast<uint8_t*>(
        VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void releasePages(uint8_t* base, size_t size) {
    VirtualFree(base, size, MEM_DECOMMIT);
    VirtualAlloc(base, size, MEM_COMMIT, PAGE_READWRITE);
}

}  // namespace drusk
