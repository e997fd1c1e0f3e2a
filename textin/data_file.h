// Opening the game's data files for reading. Every loader opens its file
// here, so that what is not a plain file can never stall or flood it. The
// system's calls live in data_file_posix.cpp and data_file_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drusk {

inline constexpr int noDataFile = -1;

// A descriptor open for blocking reads of the regular file at path, or
// noDataFile when there is none there. A FIFO, a device, a socket or a
// directory reads as no file: opening any of them is never waited on, and
// none of them has an end a reader could count on.
// `error`, when given, is set to 0 when there is no regular file at path
// (nothing there, or something else), and to the system's error number when
// one may be there but could not be opened (no descriptor left, no right to
// read it).
int openDataFile(const std::string& path, int* error = nullptr);

// Reads up to size bytes at offset of a descriptor that openDataFile gave,
// leaving its position alone: the byte count, 0 at the end, or -1 with
// errno set.
long long readDataAt(int fd, void* buffer, size_t size, uint64_t offset);

// The size in bytes of a file openDataFile gave, in 64 bits on every
// system (Windows' plain fstat counts in 32); false when it cannot be told.
bool dataFileSize(int fd, uint64_t& size);

}  // namespace drusk
