// Every file-system call of the editor's server, behind names of our own:
// each platform's form in castle_folder_posix.cpp or castle_folder_windows.cpp.
//
// The castle is reached only through open folder handles, one folder at a
// time, never by a path from the top: a name is always looked up in a
// folder the server holds open, and no step follows a link (on Windows, no
// reparse point), so no name, not even one swapped for a link between a
// check and its use, leads out of the castle folder. Names are the bytes the
// system gives (on Windows, UTF-8 of the wide names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/server/native_handle.h"

namespace drusk::editserver {

enum class FolderStatus : uint8_t {
    Ok,
    Absent,   // no entry of that name
    Exists,   // the entry is there and was to be made anew
    Refused,  // a link, a folder where a file must be, a FIFO, a device...
    Failed,   // the system said no (a full disk, say); the reason says why
};

struct FolderResult {
    FolderStatus status = FolderStatus::Ok;
    std::string reason;  // the system's words, for Failed
};

// The system's handle of an open folder or file, closed when the owner goes.
struct FileSystemHandleKind {
    static void close(intptr_t native);
    static bool isOpen(intptr_t native);
};
// Two types, so that a file is never given where a folder is meant.
struct FolderHandleKind : FileSystemHandleKind {};
struct FileHandleKind : FileSystemHandleKind {};
using FolderHandle = NativeHandle<FolderHandleKind>;
using FileHandle = NativeHandle<FileHandleKind>;

// The castle's own folder by its path (links in the path itself are
// followed: the author named it), made first when it is missing. The path as
// the system resolves it goes to fullPath, for messages and the castle's name.
FolderResult openCastleFolder(const std::string& path, FolderHandle& folder, std::string& fullPath);

// The folder's own name, the last of the full path openCastleFolder gives
// (whose separators are the system's).
std::string folderNameOf(const std::string& fullPath);

// A folder by its path, as it is (never made): a folder of the page's own
// files.
FolderResult openFolderAt(const std::string& path, FolderHandle& folder);

// A folder named `name` inside `parent`, never through a link; made first
// when `create` and it is missing. Refused when the entry is not a folder.
FolderResult openFolder(const FolderHandle& parent, const std::string& name, bool create,
                        FolderHandle& folder);

// A regular file of `folder` for reading, never through a link, opened
// without waiting (a FIFO or a device in its place is refused, never read)
// and checked after opening; its size goes to `size`.
FolderResult openPlainFile(const FolderHandle& folder, const std::string& name, FileHandle& file,
                           uint64_t& size);

// Up to `size` bytes at `offset`; the count read (0 at the end), or -1.
int64_t readFileAt(const FileHandle& file, uint64_t offset, char* data, size_t size);

struct FolderEntry {
    std::string name;
    bool plainFile = false;  // a regular file, not a link to one
    uint64_t size = 0;       // for a plain file
};

// The entries of a folder, "." and ".." left out, in the system's order.
FolderResult listFolder(const FolderHandle& folder, std::vector<FolderEntry>& entries);

// What stands at `name` now: Absent, Ok for a regular file, Refused for
// anything else (a link, a folder, a FIFO).
FolderResult plainFileState(const FolderHandle& folder, const std::string& name);

// A new file `name` in `folder` for writing, failing with Exists when the
// name is taken. It gets the access rights of the file `replacing` when
// that is a plain file of the folder (without set-user-ID, set-group-ID or
// sticky bits: a replaced file never gains a program's rights), else the
// usual ones of a new file.
FolderResult createTempFile(const FolderHandle& folder, const std::string& name,
                            const std::string& replacing, FileHandle& file);

FolderResult writeFile(const FileHandle& file, const char* data, size_t size);

// The file's bytes on the disk, not only in the system's cache.
FolderResult flushFile(const FileHandle& file);

// Gives `from` the name `to` in the same folder, replacing what is there.
FolderResult replaceFile(const FolderHandle& folder, const std::string& from,
                         const std::string& to);

// Gives `from` the name `to` only if `to` is absent (Exists otherwise), at
// once, so a file made meanwhile by someone else is never replaced.
FolderResult publishNewFile(const FolderHandle& folder, const std::string& from,
                            const std::string& to);

FolderResult removeFile(const FolderHandle& folder, const std::string& name);

// The folder's entries on the disk, so a rename survives a crash.
FolderResult flushFolder(const FolderHandle& folder);

}  // namespace drusk::editserver
