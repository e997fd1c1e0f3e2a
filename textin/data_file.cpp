#include "textin/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace drusk {

#ifdef _WIN32

std::wstring wideFromUtf8(const std::string& text) {
    if (text.empty()) return {};
    int size = static_cast<int>(text.size());
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

std::string utf8FromWide(const std::wstring& text) {
    if (text.empty()) return {};
    int size = static_cast<int>(text.size());
    int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0,
                                     nullptr, nullptr);
    if (length <= 0) return {};
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, narrow.data(), length,
                        nullptr, nullptr);
    return narrow;
}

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

// A path as the wide file calls take it. One of MAX_PATH characters or
// more is opened through its "\\?\" form, which has no length limit even
// where the system's long-path setting is off; that form takes neither "/"
// nor relative paths, so the separators become "\" and a path that is not
// absolute is left for the system to refuse, never cut.
std::wstring systemPathOf(std::wstring path) {
    if (path.size() < MAX_PATH) return path;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    bool drive = path.size() > 2 && path[1] == L':' && path[2] == L'\\';
    bool share = path.rfind(L"\\\\", 0) == 0 && path.rfind(L"\\\\?\\", 0) != 0 &&
                 path.rfind(L"\\\\.\\", 0) != 0;
    if (drive) return L"\\\\?\\" + path;
    if (share) return L"\\\\?\\UNC\\" + path.substr(2);
    return path;
}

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

#else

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

#endif

}  // namespace drusk
