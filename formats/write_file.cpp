#include "formats/write_file.h"

#include <cerrno>
#include <cstdio>

#include "formats/write_file_platform.h"

namespace drusk {

int writeWholeFile(const std::string& path, const void* bytes, size_t size) {
    std::FILE* file = createFileForWriting(path);
    if (!file) return 2;
    bool written = std::fwrite(bytes, 1, size, file) == size;
    // A full disk may only show when the buffered rest goes out.
    written = std::fflush(file) == 0 && written;
    written = std::fclose(file) == 0 && written;
    if (written) return 0;
    // A half-written file would pass for a whole one later.
    int why = errno;
    removeWrittenFile(path);
    errno = why;
    return 2;
}

int writeWholeFile(const std::string& path, const std::string& bytes) {
    return writeWholeFile(path, bytes.data(), bytes.size());
}

}  // namespace drusk
