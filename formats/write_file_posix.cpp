// The POSIX form of the file writer's system calls: paths are bytes.
#include "formats/write_file_platform.h"

namespace drusk {

std::FILE* createFileForWriting(const std::string& path) {
    return std::fopen(path.c_str(), "wb");
}

void removeWrittenFile(const std::string& path) {
    std::remove(path.c_str());
}

}  // namespace drusk
