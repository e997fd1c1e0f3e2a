// The POSIX form of making a scratch directory.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "temp_dir_platform.h"

namespace drusk::testing {

std::string makeUniqueDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "drusk-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

}  // namespace drusk::testing
