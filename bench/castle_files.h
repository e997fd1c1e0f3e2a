// The files of a castle folder that the game reads, for the benchmarks that
// time a program against reading or packing the same files.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace drusk::bench {

// game.txt and every file in img/ and sfx/ but the hidden ones (a build's
// stamp), sorted by path.
inline std::vector<std::string> castleFiles(const std::string& dir) {
    std::vector<std::string> files = {dir + "/game.txt"};
    for (const char* folder : {"/img", "/sfx"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir + folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.front() != '.') files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace drusk::bench
