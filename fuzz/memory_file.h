// The fuzz input as a file the code under test can open by path: one
// memory-backed file per target, rewritten for every input.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace drusk::fuzzing {

inline std::string memoryFile(const uint8_t* data, size_t size) {
    static int fd = memfd_create("fuzz-input", 0);
    if (ftruncate(fd, 0) != 0) __builtin_trap();
    size_t written = 0;
    while (written < size) {
        ssize_t n = pwrite(fd, data + written, size - written, static_cast<off_t>(written));
        if (n <= 0) __builtin_trap();
        written += static_cast<size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace drusk::fuzzing
