// Memory from the system for the screen's pages and the images: blocks
// aligned beyond what new gives, and address space that becomes memory only
// as it is written. Each platform's form is in system_memory_posix.cpp (the
// browser build's too) or system_memory_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drusk {

// bytes (a multiple of alignment) at an alignment (a power of two); null
// when there is no memory.
void* allocateAligned(size_t alignment, size_t bytes);
// Gives back what allocateAligned gave, or nothing for null.
void freeAligned(void* block);

// A huge page, where the system has them: address space is reserved in
// whole ones of these, and on Linux on their boundary, so that every one
// of them can be one page.
inline constexpr size_t hugePageBytes = size_t{2} << 20;

// size bytes of address space, read- and writable; its pages read as
// zeroes and take memory only once they are first written. Null when there
// is none.
uint8_t* reserveAddressSpace(size_t size);
// Gives the pages back to the system; they read as zeroes once written
// again, and the address space stays reserved.
void releasePages(uint8_t* base, size_t size);

}  // namespace drusk
