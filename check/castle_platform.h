// The system's calls behind check/castle.cpp: each platform's form in
// castle_posix.cpp (the browser build's too) or castle_windows.cpp.
#pragma once

#include <string>

namespace drusk::check {

// The directory the game would read its castle from if its program lay in
// dir, written as the game writes it: the game takes it from its own
// program path, which the system gives whole (on Linux with the links
// followed, and "" for the root directory). dir as given when the system
// cannot tell.
std::string gameRootOf(const std::string& dir);

}  // namespace drusk::check
