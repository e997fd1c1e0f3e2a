// The system's calls behind check/castle.cpp: each platform's form in
// castle_posix.cpp (the browser build's too) or castle_windows.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace drusk::check {

// What lies at a path, as the author is told of it; links are followed.
enum class PathKind : uint8_t {
    Nothing,
    PlainFile,
    Directory,
    Other,  // a FIFO, a device, a socket: something the game never reads
};
PathKind pathKind(const std::string& path);

// Makes the directory and those above it that are missing; true when it is
// there as a directory afterwards.
bool makeDirectories(const std::string& dir);

// The directory the game would read its castle from if its program lay in
// dir, written as the game writes it: the game takes it from its own
// program path, which the system gives whole (on Linux with the links
// followed, and "" for the root directory). dir as given when the system
// cannot tell.
std::string gameRootOf(const std::string& dir);

}  // namespace drusk::check
