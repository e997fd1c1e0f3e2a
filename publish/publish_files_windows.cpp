// The Windows form of the publisher's folder and file calls: UTF-8 paths
// turned into the wide ones of the system's calls; reparse points (links,
// junctions) are no castle's files.
#include <windows.h>

#include <cstring>
#include <memory>

#include "publish/publish_files.h"
#include "textin/wide_path_windows.h"

namespace drusk::publish {

namespace {

// A failed open gives INVALID_HANDLE_VALUE, not null, so the closer checks for it before closing.
struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

// FindFirstFileW's handle needs FindClose rather than CloseHandle, with the same check for a
// failed search.
struct FindCloser {
    void operator()(HANDLE handle) const {
        if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
    }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

// ReadFile takes a 32-bit count.
constexpr DWORD readPieceBytes = DWORD{1} << 24;

std::wstring systemPath(const std::string& path) {
    return systemPathOf(wideFromUtf8(path));
}

// The system's text for an error code, in UTF-8, with the trailing newline, spaces and full stop
// cut so it fits inside a sentence of `why`; with no text, it gives "error " and the code's
// number.
std::string systemMessage(DWORD error) {
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length > 0 ? utf8FromWide(std::wstring(text, length)) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(error) : message;
}

// The reparse point is checked first, so a link or junction to a folder is Other; devices are
// Other; anything else is File.
EntryKind kindOfAttributes(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Other;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
    return EntryKind::File;
}

}  // namespace

bool listFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& why) {
    WIN32_FIND_DATAW found;
    std::wstring pattern = systemPath(path + "/*");
    FindHandle search(FindFirstFileW(pattern.c_str(), &found));
    if (search.get() == INVALID_HANDLE_VALUE) {
        why = systemMessage(GetLastError());
        return false;
    }
    entries.clear();
    do {
        std::string name = utf8FromWide(found.cFileName);
        if (name.empty() || name == "." || name == "..") continue;
        entries.push_back({std::move(name), kindOfAttributes(found.dwFileAttributes)});
    } while (FindNextFileW(search.get(), &found));
    return true;
}

bool pathKind(const std::string& path, EntryKind& kind) {
    DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // Anything that is not a folder is File here; this call gives no Other.
    kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::File;
    return true;
}

bool fileSize(const std::string& path, uint64_t& size, std::string& why) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(systemPath(path).c_str(), GetFileExInfoStandard, &data)) {
        why = systemMessage(GetLastError());
        return false;
    }
    // The size comes in two 32-bit halves: high 1 and low 0 make 4 GiB.
    size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    return true;
}

bool readWholeFile(const std::string& path, std::string& bytes, std::string& why) {
    FileHandle file(CreateFileW(systemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        why = systemMessage(GetLastError());
        return false;
    }
    // Pipes, consoles and other handles that are not disk files are refused.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        why = "not a plain file";
        return false;
    }
    bytes.clear();
    std::string piece(readPieceBytes, '\0');
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), piece.data(), readPieceBytes, &got, nullptr)) {
            why = systemMessage(GetLastError());
            return false;
        }
        // Reads take up to readPieceBytes each, until one gives nothing, which is the end of the
        // file.
        if (got == 0) return true;
        bytes.append(piece.data(), got);
    }
}

// Missing parents are made first; the recursion stops at a drive root, since for "C:/a" the slash
// follows ":" and "C:" is never made, and also at a leading slash or at the first part of a
// relative path.
bool makeFolders(const std::string& path) {
    EntryKind kind;
    if (pathKind(path, kind)) return kind == EntryKind::Folder;
    size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos && slash > 0 && path[slash - 1] != ':' &&
        !makeFolders(path.substr(0, slash))) {
        return false;
    }
    // ERROR_ALREADY_EXISTS still counts when a folder appeared meanwhile.
    return CreateDirectoryW(systemPath(path).c_str(), nullptr) ||
           (GetLastError() == ERROR_ALREADY_EXISTS && pathKind(path, kind) &&
            kind == EntryKind::Folder);
}

// Nothing at the path, or no folder on the way to it, counts as removed.
bool removeAll(const std::string& path) {
    std::wstring wide = systemPath(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    // A link or junction goes itself; what it points at stays.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::vector<FolderEntry> entries;
        std::string why;
        if (!listFolder(path, entries, why)) return false;
        for (const FolderEntry& entry : entries) {
            if (!removeAll(path + "/" + entry.name)) return false;
        }
    }
    // A folder, linked or not, is removed with RemoveDirectoryW once emptied; anything else with
    // DeleteFileW.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(wide.c_str());
    return DeleteFileW(wide.c_str());
}

// MoveFileExW with these flags replaces an existing `to` and returns once the move has reached the
// disk.
bool replaceFile(const std::string& from, const std::string& to, std::string& why) {
    if (MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    why = systemMessage(GetLastError());
    return false;
}

std::string absolutePath(const std::string& path) {
    std::wstring wide = wideFromUtf8(path);
    // The first call, with no buffer, gives the length needed with the terminator; the second
    // gives the length written without it, so a length not below the buffer's size means it did
    // not fit, and the path is returned as given.
    DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    if (length == 0 || length >= full.size()) return path;
    full.resize(length);
    std::string text = utf8FromWide(full);
    return text.empty() ? path : text;
}

}  // namespace drusk::publish
