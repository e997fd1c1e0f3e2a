// The Windows form of the checker's platform calls.
#include "check/castle_platform.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "textin/wide_path_windows.h"

namespace drusk::check {

// The game takes its directory from its own full program path, up to the
// last separator.
std::string gameRootOf(const std::string& dir) {
    std::wstring wide = wideFromUtf8(dir);
    wchar_t* full = wide.empty() ? nullptr : ::_wfullpath(nullptr, wide.c_str(), 0);
    if (!full) return dir;
    std::string root = utf8FromWide(full);
    std::free(full);
    return root.empty() ? dir : root;
}

namespace {

// The errors that say there is nothing at the path. Others (Wine answers
// ERROR_INVALID_PARAMETER for a FIFO or a device it shows in a folder) leave
// the question to the file's type.
bool nothingThere(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

}  // namespace

// Through the wide calls, as the game opens its files. Only a file on a disk
// is a plain file: opened without any access, which waits on no pipe or
// device, its type tells it from those.
PathKind pathKind(const std::string& path) {
    std::wstring wide = wideFromUtf8(path);
    if (wide.empty()) return PathKind::Nothing;
    wide = systemPathOf(std::move(wide));
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES && nothingThere(GetLastError()))
        return PathKind::Nothing;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return PathKind::Directory;
    HANDLE file =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nothingThere(GetLastError()) ? PathKind::Nothing : PathKind::Other;
    DWORD type = GetFileType(file);
    CloseHandle(file);
    return type == FILE_TYPE_DISK ? PathKind::PlainFile : PathKind::Other;
}

// A path made from the narrow string would read its bytes in the ANSI code
// page, not as UTF-8: "aperçu" would become a folder of another name, where
// no file of the preview could then be written.
bool makeDirectories(const std::string& dir) {
    std::wstring wide = wideFromUtf8(dir);
    if (wide.empty()) return false;
    std::filesystem::path path(wide);
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}

}  // namespace drusk::check
