// The POSIX form of opening data files (the browser build's too).
#include "textin/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace drusk {

namespace {

// Errors of open that say nothing about whether the file is there.
bool blocksAnExistingFile(int error) {
    return error == EACCES || error == EPERM || error == EMFILE || error == ENFILE ||
           error == ENOMEM;
}

}  // namespace

int openDataFile(const std::string& path, int* error) {
    if (error) *error = 0;
    // A NUL byte would cut the name short and open another file.
    if (path.find('\0') != std::string::npos) return noDataFile;
    // Without O_NONBLOCK, opening a FIFO waits for a writer for as long as
    // it takes; with it, the open returns at once and the type is known
    // before the first read.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error && blocksAnExistingFile(errno)) *error = errno;
        return noDataFile;
    }
    struct stat info;
    int flags = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) flags = ::fcntl(fd, F_GETFL);
    // Reads of a regular file never wait anyway, but the readers loop on
    // short reads and should see the flags they expect.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return noDataFile;
    }
    return fd;
}

long long readDataAt(int fd, void* buffer, size_t size, uint64_t offset) {
    return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}

bool dataFileSize(int fd, uint64_t& size) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

}  // namespace drusk
