// The system's calls behind audio/sound_files.cpp: each platform's form in
// sound_files_posix.cpp (the browser build's too) or
// sound_files_windows.cpp, which also tell files apart (identifyFile,
// identifyOpenFile) and move in them (seekFile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/sound_files.h"

namespace drusk {

// The regular file at path, open for reading; opening never waits on a
// FIFO, a device or a pipe. Invalid when there is no such file.
FileHandle openRegularFile(const std::string& path);

// The size of an open file as the system's status of it gives it; false
// when the system gives none.
bool openFileSize(const FileHandle& file, int64_t& size);

// One read of up to size bytes: the count, 0 at the end, -1 with errno
// set (EINTR when interrupted).
int64_t readOnce(const FileHandle& file, void* buffer, size_t size);

}  // namespace drusk
