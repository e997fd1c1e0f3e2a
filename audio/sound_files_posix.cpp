// The POSIX form of the sound layer's file access (the browser build's
// too): opened without waiting, told apart by their status.
#include "audio/sound_files_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace drusk {

namespace {

using FileStatus = struct stat;

int64_t modifiedNs(const FileStatus& info) {
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

bool identityOf(const FileStatus& info, FileIdentity& identity) {
    if (!S_ISREG(info.st_mode) || info.st_size <= 0) return false;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.inode = static_cast<uint64_t>(info.st_ino);
    identity.size = static_cast<int64_t>(info.st_size);
    identity.modified = modifiedNs(info);
    return true;
}

}  // namespace

// Opening without waiting: a FIFO or a device would otherwise hold the
// caller in open() until someone writes to it. Only a regular file is kept,
// and reads on it never wait, whatever the flag says.
FileHandle openRegularFile(const std::string& path) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info;
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return FileHandle();
    return file;
}

bool openFileSize(const FileHandle& file, int64_t& size) {
    FileStatus info;
    if (::fstat(file.get(), &info) != 0) return false;
    size = static_cast<int64_t>(info.st_size);
    return true;
}

int64_t readOnce(const FileHandle& file, void* buffer, size_t size) {
    return static_cast<int64_t>(::read(file.get(), buffer, size));
}

bool identifyFile(const std::string& path, FileIdentity& identity) {
    FileStatus info;
    return ::stat(path.c_str(), &info) == 0 && identityOf(info, identity);
}

bool identifyOpenFile(const FileHandle& file, FileIdentity& identity) {
    FileStatus info;
    return file.valid() && ::fstat(file.get(), &info) == 0 && identityOf(info, identity);
}

int64_t seekFile(const FileHandle& file, int64_t offset, int whence) {
    return static_cast<int64_t>(::lseek(file.get(), static_cast<off_t>(offset), whence));
}

}  // namespace drusk
