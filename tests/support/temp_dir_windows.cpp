// The Windows form of making a scratch directory.
#include <filesystem>
#include <random>
#include <stdexcept>

#include "temp_dir_platform.h"

namespace drusk::testing {

// Windows' C runtime has no mkdtemp: random names are tried until one is
// made anew, which no other process can have made at the same moment.
std::string makeUniqueDirectory() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("drusk-test-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(path, error)) return path.string();
    }
    throw std::runtime_error("no scratch directory could be made");
}

}  // namespace drusk::testing
