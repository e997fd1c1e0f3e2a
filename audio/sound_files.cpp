#include "audio/sound_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <io.h>

#include "textin/data_file.h"
#endif

#include <cerrno>
#include <new>

namespace drusk {

namespace {

// Opening without waiting: a FIFO or a device would otherwise hold the
// caller in open() until someone writes to it. Only a regular file is kept,
// and reads on it never wait, whatever the flag says.
#ifdef _WIN32
// The game's own opening: the wide call for a UTF-8 path, a file on a disk
// only, binary reads.
FileHandle openRegularFile(const std::string& path) {
    return FileHandle(openDataFile(path));
}

// Windows' status calls with 64-bit sizes and times, and the wide path.
using FileStatus = struct _stat64;
int statusOfOpen(int fd, FileStatus& info) {
    return _fstat64(fd, &info);
}
int statusOfPath(const std::string& path, FileStatus& info) {
    std::wstring wide = wideFromUtf8(path);
    if (wide.empty()) return -1;
    return _wstat64(wide.c_str(), &info);
}
int64_t modifiedNs(const FileStatus& info) {
    return static_cast<int64_t>(info.st_mtime) * 1000000000;
}
#else
using FileStatus = struct stat;
int statusOfOpen(int fd, FileStatus& info) {
    return ::fstat(fd, &info);
}
int statusOfPath(const std::string& path, FileStatus& info) {
    return ::stat(path.c_str(), &info);
}
int64_t modifiedNs(const FileStatus& info) {
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

FileHandle openRegularFile(const std::string& path) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info;
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return FileHandle();
    return file;
}
#endif

}  // namespace

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int FileHandle::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

bool identityOf(const FileStatus& info, FileIdentity& identity) {
    if (!S_ISREG(info.st_mode) || info.st_size <= 0) return false;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.inode = static_cast<uint64_t>(info.st_ino);
    identity.size = static_cast<int64_t>(info.st_size);
    identity.modified = modifiedNs(info);
    return true;
}

}  // namespace

bool identifyFile(const std::string& path, FileIdentity& identity) {
    FileStatus info;
    return statusOfPath(path, info) == 0 && identityOf(info, identity);
}

bool identifyOpenFile(const FileHandle& file, FileIdentity& identity) {
    FileStatus info;
    return file.valid() && statusOfOpen(file.get(), info) == 0 && identityOf(info, identity);
}

FileHandle openMusicFile(const std::string& path) {
    return openRegularFile(path);
}

FileHandle openSoundFile(const std::string& path) {
    return openRegularFile(path);
}

bool readWholeFile(const FileHandle& file, int64_t limit, std::vector<uint8_t>& bytes) {
    FileStatus info;
    if (!file.valid() || statusOfOpen(file.get(), info) != 0 || info.st_size <= 0 ||
        info.st_size > limit)
        return false;
    try {
        bytes.resize(static_cast<size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        int64_t got = readSome(file, bytes.data() + done, bytes.size() - done);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return done > 0;
}

int64_t readSome(const FileHandle& file, void* buffer, size_t size) {
    for (;;) {
#ifdef _WIN32
        constexpr size_t readLimit = 1u << 30;
        int got =
            ::_read(file.get(), buffer, static_cast<unsigned>(size < readLimit ? size : readLimit));
#else
        ssize_t got = ::read(file.get(), buffer, size);
#endif
        if (got < 0 && errno == EINTR) continue;
        return static_cast<int64_t>(got);
    }
}

int64_t seekFile(const FileHandle& file, int64_t offset, int whence) {
#ifdef _WIN32
    return static_cast<int64_t>(::_lseeki64(file.get(), offset, whence));
#else
    return static_cast<int64_t>(::lseek(file.get(), static_cast<off_t>(offset), whence));
#endif
}

}  // namespace drusk
