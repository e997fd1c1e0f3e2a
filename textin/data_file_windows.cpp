// The Windows form of opening data files: the wide calls on a UTF-8 path,
// a file on a disk only.
#include "textin/data_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "textin/wide_path_windows.h"

namespace drusk {

namespace {

// Errors of CreateFile that say nothing about whether the file is there.
int blockingError(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return 0;
    }
}

}  // namespace

// Opened by its UTF-8 path through the wide call, so a castle under any
// folder name, however deep, plays. Only a file on a disk is kept: a device name (CON, NUL, COM1)
// or a pipe would wait or never end. The C runtime's descriptor is binary, as the readers count
// bytes.
int openDataFile(const std::string& path, int* error) {
    if (error) *error = 0;
    if (path.find('\0') != std::string::npos) return noDataFile;
    std::wstring wide = wideFromUtf8(path);
    if (wide.empty()) return noDataFile;
    HANDLE file = CreateFileW(systemPathOf(std::move(wide)).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error) *error = blockingError(GetLastError());
        return noDataFile;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(file);
        return noDataFile;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        if (error) *error = EMFILE;
        return noDataFile;
    }
    return fd;
}

long long readDataAt(int fd, void* buffer, size_t size, uint64_t offset) {
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD wanted = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(file, buffer, wanted, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        errno = EIO;
        return -1;
    }
    return got;
}

bool dataFileSize(int fd, uint64_t& size) {
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    LARGE_INTEGER bytes;
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &bytes) || bytes.QuadPart < 0)
        return false;
    size = static_cast<uint64_t>(bytes.QuadPart);
    return true;
}

}  // namespace drusk
