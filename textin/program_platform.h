// The system's calls behind textin/program.cpp: each platform's form in
// program_posix.cpp (the browser build's too) or program_windows.cpp.
#pragma once

#include <cstddef>
#include <string>

namespace drusk {

// Writes up to size bytes of data to the descriptor in one call, as they
// are (no line end changed): the count written, or -1 with errno set.
long long writeSomeBytes(int fd, const char* data, size_t size);

// What the program asks for its own path (a link, a system call), for the
// message when that fails.
extern const char ownPathSource[];

// On a system where a program may run without standard output (Windows,
// started from Explorer), shows the message to the player another way, with
// the details after it, and answers true; false when standard output is
// there to take it.
bool showWithoutStandardOutput(const std::string& message, const std::string& details);

}  // namespace drusk
