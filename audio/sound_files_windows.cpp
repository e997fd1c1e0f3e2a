// The Windows form of the sound layer's file access: the game's own
// opening, and the system's file information to tell files apart.
#include "audio/sound_files_platform.h"

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "textin/data_file.h"

namespace drusk {

namespace {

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

}  // namespace

// The game's own opening: the wide call for a UTF-8 path, a file on a disk
// only, binary reads.
FileHandle openRegularFile(const std::string& path) {
    return FileHandle(openDataFile(path));
}

// Windows' status call with 64-bit sizes.
bool openFileSize(const FileHandle& file, int64_t& size) {
    struct _stat64 info;
    if (_fstat64(file.get(), &info) != 0) return false;
    size = static_cast<int64_t>(info.st_size);
    return true;
}

int64_t readOnce(const FileHandle& file, void* buffer, size_t size) {
    constexpr size_t readLimit = 1u << 30;
    return static_cast<int64_t>(
        ::_read(file.get(), buffer, static_cast<unsigned>(size < readLimit ? size : readLimit)));
}

// A file is told by the system only once it is open; opening is the game's
// own, which never waits on a device or a pipe.
bool identifyFile(const std::string& path, FileIdentity& identity) {
    FileHandle file = openRegularFile(path);
    return file.valid() && identityOfHandle(file.get(), identity);
}

bool identifyOpenFile(const FileHandle& file, FileIdentity& identity) {
    return file.valid() && identityOfHandle(file.get(), identity);
}

int64_t seekFile(const FileHandle& file, int64_t offset, int whence) {
    return static_cast<int64_t>(::_lseeki64(file.get(), offset, whence));
}

}  // namespace drusk
