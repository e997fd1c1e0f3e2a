// The system's calls behind formats/write_file.cpp: each platform's form in
// write_file_posix.cpp (the browser build's too) or write_file_windows.cpp.
#pragma once

#include <cstdio>
#include <string>

namespace drusk {

// Opens the file at the UTF-8 path to write bytes into, made anew; null
// with errno set when it cannot be.
std::FILE* createFileForWriting(const std::string& path);

// Removes the file at the UTF-8 path, when it can.
void removeWrittenFile(const std::string& path);

}  // namespace drusk
