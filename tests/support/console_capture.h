// What GoogleTest's capture of standard output reads back of the bytes
// written: each platform's form in console_capture_posix.cpp or
// console_capture_windows.cpp.
#pragma once

#include <string>

namespace drusk::testing {

// The bytes as written, except on Windows, where the capture is read back
// in text mode and each CR LF reads as "\n" (so a CR CR LF reads as
// "\r\n").
std::string capturedAs(const std::string& written);

}  // namespace drusk::testing
