// The editor server's folder access on Windows: every name is opened with
// the system's native call relative to a folder handle the server holds
// (OBJECT_ATTRIBUTES.RootDirectory), never as a path from a drive, and with
// FILE_OPEN_REPARSE_POINT, so a junction or a symbolic link is opened as
// itself and refused rather than followed. Names travel as UTF-8 and are
// refused when Windows would read them as something else than a plain name
// in the folder: a stream (':'), a separator, a device (CON, NUL, COM1...)
// or a name whose trailing dots or spaces the Win32 calls would cut off.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/server/castle_folder.h"
#include "textin/wide_path_windows.h"

// Not in MinGW-w64's winternl.h; ntdll has had it since the first NT.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine,
                                               PVOID apcContext, PIO_STATUS_BLOCK status,
                                               PVOID information, ULONG length,
                                               FILE_INFORMATION_CLASS informationClass,
                                               BOOLEAN singleEntry, PUNICODE_STRING fileName,
                                               BOOLEAN restartScan);

namespace drusk::editserver {

namespace {

constexpr NTSTATUS NT_SUCCESS_STATUS = 0;
constexpr NTSTATUS NT_NO_MORE_FILES = static_cast<NTSTATUS>(0x80000006);
constexpr NTSTATUS NT_NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS NT_PATH_NOT_FOUND = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS NT_NAME_COLLISION = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS NT_NAME_INVALID = static_cast<NTSTATUS>(0xC0000033);
constexpr NTSTATUS NT_NOT_A_DIRECTORY = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS NT_FILE_IS_A_DIRECTORY = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS NT_REPARSE_POINT_NOT_RESOLVED = static_cast<NTSTATUS>(0xC0000280);
constexpr NTSTATUS NT_STOPPED_ON_SYMLINK = static_cast<NTSTATUS>(0x8000002D);

constexpr ACCESS_MASK FOLDER_ACCESS =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK READ_ACCESS = FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK LOOK_ACCESS = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK WRITE_ACCESS = FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK RENAME_ACCESS = DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Others may read, write, rename and remove what the server has open: the
// author's own tools and the game keep working on the castle meanwhile.
constexpr ULONG SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Every open waits in the call (no overlapped I/O) and never follows a
// reparse point.
constexpr ULONG OPEN_OPTIONS = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT;
constexpr ULONG FOLDER_OPTIONS = OPEN_OPTIONS | FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT;
constexpr ULONG FILE_OPTIONS = OPEN_OPTIONS | FILE_NON_DIRECTORY_FILE;
constexpr ULONG NOT_PLAIN =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
// Directory listings come in blocks of this many bytes.
constexpr size_t LISTING_BUFFER_BYTES = 64 * 1024;
// ReadFile and WriteFile take a 32-bit count.
constexpr size_t MAX_IO_BYTES = 1u << 30;
constexpr std::string_view SAME_FOLDER = ".";

// Names the Win32 calls take for devices in every folder, with or without
// an extension: a castle file of that name would be a device to the game
// and to Explorer.
constexpr std::array<std::string_view, 8> RESERVED_NAMES = {
    "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$", "KEYBOARD$"};
constexpr std::array<std::string_view, 2> NUMBERED_RESERVED = {"COM", "LPT"};
// The superscript digits ¹ ² ³ that Windows also takes after COM and LPT.
constexpr std::array<std::string_view, 3> SUPERSCRIPT_DIGITS = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
// Characters no Windows file name holds; ':' names a stream of a file.
constexpr std::string_view FORBIDDEN_CHARACTERS = "<>:\"/\\|?*";
constexpr unsigned char FIRST_PRINTABLE = 0x20;

HANDLE handleOf(intptr_t native) {
    return reinterpret_cast<HANDLE>(native);
}

intptr_t nativeOf(HANDLE handle) {
    return reinterpret_cast<intptr_t>(handle);
}

bool isValid(intptr_t native) {
    return native != -1 && native != 0;
}

FolderResult ok() {
    return {};
}

FolderResult failedWith(DWORD error) {
    std::array<wchar_t, 512> text{};
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, text.data(), static_cast<DWORD>(text.size()), nullptr);
    std::wstring words(text.data(), length);
    while (!words.empty() &&
           (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' '))
        words.pop_back();
    std::string reason = utf8FromWide(words);
    if (reason.empty()) reason = "system error " + std::to_string(error);
    return {FolderStatus::Failed, reason};
}

FolderResult failedLast() {
    return failedWith(GetLastError());
}

FolderResult fromNtStatus(NTSTATUS status) {
    switch (status) {
        case NT_SUCCESS_STATUS:
            return ok();
        case NT_NAME_NOT_FOUND:
        case NT_PATH_NOT_FOUND:
            return {FolderStatus::Absent, {}};
        case NT_NAME_COLLISION:
            return {FolderStatus::Exists, {}};
        case NT_NAME_INVALID:
        case NT_NOT_A_DIRECTORY:
        case NT_FILE_IS_A_DIRECTORY:
        case NT_REPARSE_POINT_NOT_RESOLVED:
        case NT_STOPPED_ON_SYMLINK:
            return {FolderStatus::Refused, {}};
        default:
            return failedWith(RtlNtStatusToDosError(status));
    }
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// A device name, as Windows reads one: the part before the first dot, with
// the spaces before that dot left out, compared without case.
bool isReservedName(const std::string& name) {
    std::string_view stem(name);
    stem = stem.substr(0, stem.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    const std::string upper = upperAscii(stem);
    for (const std::string_view reserved : RESERVED_NAMES) {
        if (upper == reserved) return true;
    }
    for (const std::string_view prefix : NUMBERED_RESERVED) {
        if (upper.rfind(prefix, 0) != 0) continue;
        const std::string_view rest = std::string_view(upper).substr(prefix.size());
        if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') return true;
        for (const std::string_view digit : SUPERSCRIPT_DIGITS) {
            if (rest == digit) return true;
        }
    }
    return false;
}

// The wide form of a name that Windows takes as a plain name in a folder,
// or empty when it would take it as something else.
std::wstring plainWideName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return {};
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < FIRST_PRINTABLE) return {};
        if (FORBIDDEN_CHARACTERS.find(c) != std::string_view::npos) return {};
    }
    if (name.back() == '.' || name.back() == ' ') return {};
    if (isReservedName(name)) return {};
    return wideFromUtf8(name);
}

struct NativeName {
    std::wstring wide;
    UNICODE_STRING counted{};
    OBJECT_ATTRIBUTES attributes{};
};

// The attributes of `wide` inside `folder`. Lookups ignore case, as every
// other program on Windows does, so the editor finds the file the game
// finds.
void describe(NativeName& name, const FolderHandle& folder) {
    name.counted.Buffer = name.wide.data();
    name.counted.Length = static_cast<USHORT>(name.wide.size() * sizeof(wchar_t));
    name.counted.MaximumLength = name.counted.Length;
    InitializeObjectAttributes(&name.attributes, &name.counted, OBJ_CASE_INSENSITIVE,
                               handleOf(folder.native()), nullptr);
}

// Opens `name` in `folder` with the native call; Refused for a name that
// is not plain.
FolderResult openRelative(const FolderHandle& folder, const std::string& name, ACCESS_MASK access,
                          ULONG disposition, ULONG options, HANDLE& opened) {
    opened = nullptr;
    NativeName native;
    native.wide = plainWideName(name);
    if (native.wide.empty()) return {FolderStatus::Refused, {}};
    describe(native, folder);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        NtCreateFile(&opened, access, &native.attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                     SHARE_ALL, disposition, options, nullptr, 0);
    if (status != NT_SUCCESS_STATUS) {
        opened = nullptr;
        return fromNtStatus(status);
    }
    return ok();
}

bool isPlain(DWORD attributes) {
    return (attributes & NOT_PLAIN) == 0;
}

// Refused when what was opened is a reparse point, or not the kind asked
// for, whatever the name said.
FolderResult checkOpened(HANDLE opened, bool folderWanted, uint64_t* size) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(opened, &info)) return failedLast();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return {FolderStatus::Refused, {}};
    }
    const bool isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folderWanted != isFolder) return {FolderStatus::Refused, {}};
    if (!folderWanted &&
        (!isPlain(info.dwFileAttributes) || GetFileType(opened) != FILE_TYPE_DISK)) {
        return {FolderStatus::Refused, {}};
    }
    if (size != nullptr) {
        *size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }
    return ok();
}

// The same folder under a handle of its own, for a caller that keeps it.
FolderResult duplicateFolder(const FolderHandle& parent, FolderHandle& folder) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handleOf(parent.native()), GetCurrentProcess(), &copy,
                         0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return failedLast();
    }
    folder = FolderHandle(nativeOf(copy));
    return ok();
}

// A folder by a path the author gave: its own links are followed.
FolderResult openFolderByPath(const std::string& path, FolderHandle& folder) {
    const std::wstring wide = systemPathOf(wideFromUtf8(path));
    if (wide.empty()) return {FolderStatus::Refused, "not a name Windows can hold"};
    const HANDLE opened = CreateFileW(wide.c_str(), FOLDER_ACCESS, SHARE_ALL, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return {FolderStatus::Absent, {}};
        }
        return failedWith(error);
    }
    FolderHandle owned(nativeOf(opened));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(opened, &info)) return failedLast();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return {FolderStatus::Refused, "not a folder"};
    }
    folder = std::move(owned);
    return ok();
}

// The path of an open folder as Windows resolves it, without the "\\?\"
// the call puts before it.
std::string resolvedPathOf(const FolderHandle& folder, const std::string& given) {
    constexpr std::wstring_view LONG_PREFIX = L"\\\\?\\";
    constexpr std::wstring_view LONG_SHARE_PREFIX = L"\\\\?\\UNC\\";
    const HANDLE handle = handleOf(folder.native());
    const DWORD needed = GetFinalPathNameByHandleW(handle, nullptr, 0, VOLUME_NAME_DOS);
    if (needed == 0) return given;
    std::wstring path(needed, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), needed, VOLUME_NAME_DOS);
    if (length == 0 || length >= needed) return given;
    path.resize(length);
    if (path.rfind(LONG_SHARE_PREFIX, 0) == 0) {
        path = L"\\\\" + path.substr(LONG_SHARE_PREFIX.size());
    } else if (path.rfind(LONG_PREFIX, 0) == 0) {
        path = path.substr(LONG_PREFIX.size());
    }
    const std::string utf8 = utf8FromWide(path);
    return utf8.empty() ? given : utf8;
}

// Sets one piece of a file's information through the native call.
FolderResult setInformation(HANDLE file, void* information, ULONG size,
                            FILE_INFORMATION_CLASS kind) {
    IO_STATUS_BLOCK io{};
    return fromNtStatus(NtSetInformationFile(file, &io, information, size, kind));
}

// Gives the file `from` of `folder` the name `to` in the same folder; the
// new name, too, is taken relative to the folder's handle.
FolderResult renameInFolder(const FolderHandle& folder, const std::string& from,
                            const std::string& to, bool replace) {
    const std::wstring target = plainWideName(to);
    if (target.empty()) return {FolderStatus::Refused, {}};
    HANDLE opened = nullptr;
    const FolderResult found =
        openRelative(folder, from, RENAME_ACCESS, FILE_OPEN, FILE_OPTIONS, opened);
    if (found.status != FolderStatus::Ok) return found;
    const FileHandle source(nativeOf(opened));
    const FolderResult plain = checkOpened(opened, false, nullptr);
    if (plain.status != FolderStatus::Ok) return plain;
    const size_t nameBytes = target.size() * sizeof(wchar_t);
    // The record ends in the name, of any length: a buffer of bytes holds it.
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    rename->RootDirectory = handleOf(folder.native());
    rename->FileNameLength = static_cast<ULONG>(nameBytes);
    std::memcpy(rename->FileName, target.data(), nameBytes);
    return setInformation(opened, rename, static_cast<ULONG>(buffer.size()), FileRenameInformation);
}

// One listing at a time: a folder handle's place in its listing belongs to
// the handle, and the castle's own is shared by every connection.
std::mutex listingLock;

}  // namespace

void FileSystemHandleKind::close(intptr_t native) {
    CloseHandle(handleOf(native));
}

bool FileSystemHandleKind::isOpen(intptr_t native) {
    return isValid(native);
}

FolderResult openCastleFolder(const std::string& path, FolderHandle& folder,
                              std::string& fullPath) {
    const std::wstring wide = systemPathOf(wideFromUtf8(path));
    if (wide.empty()) return {FolderStatus::Failed, "not a name Windows can hold"};
    if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return failedLast();
    }
    const FolderResult opened = openFolderByPath(path, folder);
    if (opened.status == FolderStatus::Absent) return {FolderStatus::Failed, "no such folder"};
    if (opened.status != FolderStatus::Ok) return opened;
    fullPath = resolvedPathOf(folder, path);
    return ok();
}

std::string folderNameOf(const std::string& fullPath) {
    // Windows takes "/" as well as "\\" between the names of a path.
    const size_t separator = fullPath.find_last_of("\\/");
    return separator == std::string::npos ? fullPath : fullPath.substr(separator + 1);
}

FolderResult openFolderAt(const std::string& path, FolderHandle& folder) {
    return openFolderByPath(path, folder);
}

FolderResult openFolder(const FolderHandle& parent, const std::string& name, bool create,
                        FolderHandle& folder) {
    if (name == SAME_FOLDER) return duplicateFolder(parent, folder);
    HANDLE opened = nullptr;
    const FolderResult result = openRelative(
        parent, name, FOLDER_ACCESS, create ? FILE_OPEN_IF : FILE_OPEN, FOLDER_OPTIONS, opened);
    if (result.status != FolderStatus::Ok) return result;
    FolderHandle owned(nativeOf(opened));
    const FolderResult checked = checkOpened(opened, true, nullptr);
    if (checked.status != FolderStatus::Ok) return checked;
    folder = std::move(owned);
    return ok();
}

FolderResult openPlainFile(const FolderHandle& folder, const std::string& name, FileHandle& file,
                           uint64_t& size) {
    HANDLE opened = nullptr;
    const FolderResult result = openRelative(folder, name, READ_ACCESS, FILE_OPEN,
                                             FILE_OPTIONS | FILE_SEQUENTIAL_ONLY, opened);
    if (result.status != FolderStatus::Ok) return result;
    FileHandle owned(nativeOf(opened));
    const FolderResult checked = checkOpened(opened, false, &size);
    if (checked.status != FolderStatus::Ok) return checked;
    file = std::move(owned);
    return ok();
}

int64_t readFileAt(const FileHandle& file, uint64_t offset, char* data, size_t size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(handleOf(file.native()), data, static_cast<DWORD>(std::min(size, MAX_IO_BYTES)),
                  &got, &at)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
}

FolderResult listFolder(const FolderHandle& folder, std::vector<FolderEntry>& entries) {
    const std::lock_guard<std::mutex> lock(listingLock);
    std::vector<unsigned char> buffer(LISTING_BUFFER_BYTES);
    bool restart = true;
    for (;;) {
        IO_STATUS_BLOCK io{};
        const NTSTATUS status =
            NtQueryDirectoryFile(handleOf(folder.native()), nullptr, nullptr, nullptr, &io,
                                 buffer.data(), static_cast<ULONG>(buffer.size()),
                                 FileDirectoryInformation, FALSE, nullptr, restart ? TRUE : FALSE);
        restart = false;
        if (status == NT_NO_MORE_FILES) return ok();
        if (status != NT_SUCCESS_STATUS) return fromNtStatus(status);
        if (io.Information == 0) return ok();
        for (size_t at = 0;;) {
            const auto* entry =
                reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(buffer.data() + at);
            const std::wstring wide(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            // A name that is not valid UTF-16 has no UTF-8 form to ask for
            // it by; it is left out, as it could not be opened again.
            const std::string name = utf8FromWide(wide);
            if (!name.empty() && name != "." && name != "..") {
                FolderEntry listed{name, isPlain(entry->FileAttributes), 0};
                if (listed.plainFile)
                    listed.size = static_cast<uint64_t>(entry->EndOfFile.QuadPart);
                entries.push_back(std::move(listed));
            }
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
}

FolderResult plainFileState(const FolderHandle& folder, const std::string& name) {
    HANDLE opened = nullptr;
    const FolderResult result =
        openRelative(folder, name, LOOK_ACCESS, FILE_OPEN, OPEN_OPTIONS, opened);
    if (result.status != FolderStatus::Ok) return result;
    const FileHandle owned(nativeOf(opened));
    return checkOpened(opened, false, nullptr);
}

// A new file takes the rights Windows gives every new file of its folder
// (inherited from the folder), which are the rights the replaced file had
// unless the author set that one's by hand.
FolderResult createTempFile(const FolderHandle& folder, const std::string& name, const std::string&,
                            FileHandle& file) {
    HANDLE opened = nullptr;
    const FolderResult result =
        openRelative(folder, name, WRITE_ACCESS, FILE_CREATE, FILE_OPTIONS, opened);
    if (result.status != FolderStatus::Ok) return result;
    file = FileHandle(nativeOf(opened));
    return ok();
}

FolderResult writeFile(const FileHandle& file, const char* data, size_t size) {
    while (size > 0) {
        DWORD wrote = 0;
        if (!WriteFile(handleOf(file.native()), data,
                       static_cast<DWORD>(std::min(size, MAX_IO_BYTES)), &wrote, nullptr)) {
            return failedLast();
        }
        data += wrote;
        size -= wrote;
    }
    return ok();
}

FolderResult flushFile(const FileHandle& file) {
    if (!FlushFileBuffers(handleOf(file.native()))) return failedLast();
    return ok();
}

FolderResult replaceFile(const FolderHandle& folder, const std::string& from,
                         const std::string& to) {
    return renameInFolder(folder, from, to, true);
}

FolderResult publishNewFile(const FolderHandle& folder, const std::string& from,
                            const std::string& to) {
    // Without ReplaceIfExists the rename itself fails when the name is
    // taken, in the same step that would take it.
    return renameInFolder(folder, from, to, false);
}

FolderResult removeFile(const FolderHandle& folder, const std::string& name) {
    HANDLE opened = nullptr;
    const FolderResult result =
        openRelative(folder, name, RENAME_ACCESS, FILE_OPEN, FILE_OPTIONS, opened);
    if (result.status == FolderStatus::Absent) return ok();
    if (result.status != FolderStatus::Ok) return result;
    const FileHandle owned(nativeOf(opened));
    FILE_DISPOSITION_INFORMATION disposition{};
    disposition.DoDeleteFile = TRUE;
    return setInformation(opened, &disposition, sizeof disposition, FileDispositionInformation);
}

// NTFS writes a rename to its journal before the call returns, and a
// folder opened only to be listed cannot be flushed: nothing more to do.
FolderResult flushFolder(const FolderHandle&) {
    return ok();
}

}  // namespace drusk::editserver
