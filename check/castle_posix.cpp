// The POSIX form of the checker's platform calls (the browser build's too).
#include "check/castle_platform.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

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

PathKind pathKind(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return PathKind::Nothing;
    if (S_ISREG(info.st_mode)) return PathKind::PlainFile;
    return S_ISDIR(info.st_mode) ? PathKind::Directory : PathKind::Other;
}

bool makeDirectories(const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    return std::filesystem::is_directory(dir, error);
}

}  // namespace drusk::check
