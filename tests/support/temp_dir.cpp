/*
 * Gives each test a scratch directory and removes it either in TempDir's destructor or, for
 * directories still alive when the process exits, from an atexit hook. Every directory is recorded
 * with the id of the process that made it. The hook removes only its own process's entries, so a
 * forked child that inherits the list leaves its parent's directories alone.
 */
#include "temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "temp_dir_platform.h"

namespace drusk::testing {

namespace {

// The directories alive in this process, each with the process that made
// it: a death test's forked child inherits its parent's list and must leave
// those alone.
struct LiveDirectories {
    std::mutex lock;
    std::vector<std::pair<pid_t, std::string>> entries;
};

LiveDirectories& liveDirectories() {
    // Allocated and never deleted, so it still exists when the atexit hook runs after static
    // objects have been destroyed.
    static LiveDirectories* live = new LiveDirectories;  // used by the exit hook
    return *live;
}

void removeOwnLiveDirectories() {
    LiveDirectories& live = liveDirectories();
    std::lock_guard<std::mutex> hold(live.lock);
    pid_t self = ::getpid();
    for (const auto& [maker, path] : live.entries) {
        std::error_code ignored;
        if (maker == self) std::filesystem::remove_all(path, ignored);
    }
}

void addLiveDirectory(const std::string& path) {
    // A function-local static, so the hook is registered once, when the first directory is made.
    static bool hooked = std::atexit(removeOwnLiveDirectories) == 0;
    (void)hooked;
    LiveDirectories& live = liveDirectories();
    std::lock_guard<std::mutex> hold(live.lock);
    live.entries.emplace_back(::getpid(), path);
}

void dropLiveDirectory(const std::string& path) {
    LiveDirectories& live = liveDirectories();
    std::lock_guard<std::mutex> hold(live.lock);
    // Removes every entry with this path.
    std::erase_if(live.entries, [&](const auto& entry) { return entry.second == path; });
}

}  // namespace

TempDir::TempDir() : path_(makeUniqueDirectory()) {
    addLiveDirectory(path_);
}

TempDir::~TempDir() {
    dropLiveDirectory(path_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    std::filesystem::path file = std::filesystem::path(path_) / name;
    // A name such as "a/b.txt" gets its "a" directory made first.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace drusk::testing
