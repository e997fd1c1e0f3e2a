// Making a scratch directory no other process can have made: each
// platform's form in temp_dir_posix.cpp or temp_dir_windows.cpp.
#pragma once

#include <string>

namespace drusk::testing {

// A new empty directory under the system's temporary directory; throws
// std::runtime_error when none can be made.
std::string makeUniqueDirectory();

}  // namespace drusk::testing
