// The POSIX form of the checker's platform calls (the browser build's too).
#include "check/castle_platform.h"

#include <cstdlib>

namespace drusk::check {

// The game takes its directory from its own resolved program path, up to
// the last slash.
std::string gameRootOf(const std::string& dir) {
    char* resolved = ::realpath(dir.c_str(), nullptr);
    if (!resolved) return dir;
    std::string root = resolved;
    std::free(resolved);
    return root == "/" ? "" : root;
}

}  // namespace drusk::check
