#include "audio/sound_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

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

// Windows' status call with 64-bit sizes.
using FileStatus = struct _stat64;
int statusOfOpen(int fd, FileStatus& info) {
    return _fstat64(fd, &info);
}

// The C runtime's status of an open file gives its descriptor as the device
// and no file number, so it never matched the status of the same file by
// its path: the system's own file information tells one file from another.
bool identityOfHandle(int fd, FileIdentity& identity) {
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info;
    if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    auto joined = [](DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; };
    uint64_t size = joined(info.nFileSizeHigh, info.nFileSizeLow);
    if (size == 0 || size > uint64_t{INT64_MAX}) return false;
    // Hundreds of nanoseconds since 1601; 1970 is this many of them later.
    constexpr uint64_t unixEpoch = 116444736000000000u;
    uint64_t written =
        joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = joined(info.nFileIndexHigh, info.nFileIndexLow);
    identity.size = static_cast<int64_t>(size);
    identity.modified = (static_cast<int64_t>(written) - static_cast<int64_t>(unixEpoch)) * 100;
    return true;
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

#ifndef _WIN32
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
#endif

#ifdef _WIN32
// A file is told by the system only once it is open; opening is the game's
// own, which never waits on a device or a pipe.
bool identifyFile(const std::string& path, FileIdentity& identity) {
    FileHandle file = openRegularFile(path);
    return file.valid() && identityOfHandle(file.get(), identity);
}

bool identifyOpenFile(const FileHandle& file, FileIdentity& identity) {
    return file.valid() && identityOfHandle(file.get(), identity);
}
#else
bool identifyFile(const std::string& path, FileIdentity& identity) {
    FileStatus info;
    return statusOfPath(path, info) == 0 && identityOf(info, identity);
}

bool identifyOpenFile(const FileHandle& file, FileIdentity& identity) {
    FileStatus info;
    return file.valid() && statusOfOpen(file.get(), info) == 0 && identityOf(info, identity);
}
#endif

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
