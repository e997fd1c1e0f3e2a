// The POSIX form of the screen's memory from the system (the browser
// build's too).
#include "screen/system_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace drusk {

void* allocateAligned(size_t alignment, size_t bytes) {
    return std::aligned_alloc(alignment, bytes);
}

void freeAligned(void* block) {
    std::free(block);
}

// Address space on a huge-page boundary, so that every 2 MiB of it can be
// one page; the kernel zeroes and maps it as the pixels are first written.
uint8_t* reserveAddressSpace(size_t size) {
    size_t reserve = size + hugePageBytes;
    void* p = mmap(nullptr, reserve, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (start + hugePageBytes - 1) & ~(uintptr_t{hugePageBytes} - 1);
    if (aligned > start) munmap(p, aligned - start);
    uintptr_t tail = start + reserve - (aligned + size);
    if (tail) munmap(reinterpret_cast<void*>(aligned + size), tail);
    auto* base = reinterpret_cast<uint8_t*>(aligned);
    madvise(base, size, MADV_HUGEPAGE);
    return base;
}

void releasePages(uint8_t* base, size_t size) {
    madvise(base, size, MADV_DONTNEED);
}

}  // namespace drusk
