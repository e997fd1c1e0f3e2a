// The system's calls the publisher makes on folders and files: each
// platform's form in publish_files_posix.cpp or publish_files_windows.cpp.
// Paths are UTF-8 byte strings joined with "/".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drusk::publish {

// What a folder entry is, as the entry itself says: a link is Other, never
// followed, so a castle's files are what lies in its folders.
enum class EntryKind : uint8_t {
    File,
    Folder,
    Other,
};

struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;
};

// The entries of the folder, in no order; false with `why` set when it
// cannot be read.
bool listFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& why);

// What lies at the path, links followed: File, Folder, Other, or false for
// nothing there.
bool pathKind(const std::string& path, EntryKind& kind);

// The file's size in bytes, links followed; false with `why` set when it
// cannot be told.
bool fileSize(const std::string& path, uint64_t& size, std::string& why);

// The whole file; false with `why` set when it cannot be read.
bool readWholeFile(const std::string& path, std::string& bytes, std::string& why);

// Makes the folder and those above it that are missing; true when it is a
// folder afterwards.
bool makeFolders(const std::string& path);

// Removes whatever lies at the path, a folder with all it holds; true when
// nothing is there afterwards.
bool removeAll(const std::string& path);

// Puts the file at `from` in the place of `to`, in one step where the
// system can; false with `why` set when it cannot.
bool replaceFile(const std::string& from, const std::string& to, std::string& why);

// The path made absolute against the current folder, for messages; as
// given when the system cannot tell.
std::string absolutePath(const std::string& path);

}  // namespace drusk::publish
