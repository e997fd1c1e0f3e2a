// The Windows form of the checker's platform calls.
#include "check/castle_platform.h"

#include <cstdlib>

#include "textin/wide_path_windows.h"

namespace drusk::check {

// The game takes its directory from its own full program path, up to the
// last separator.
std::string gameRootOf(const std::string& dir) {
    std::wstring wide = wideFromUtf8(dir);
    wchar_t* full = wide.empty() ? nullptr : ::_wfullpath(nullptr, wide.c_str(), 0);
    if (!full) return dir;
    std::string root = utf8FromWide(full);
    std::free(full);
    return root.empty() ? dir : root;
}

}  // namespace drusk::check
