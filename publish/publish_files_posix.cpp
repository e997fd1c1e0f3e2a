// The POSIX form of the publisher's folder and file calls: paths are bytes.
#include "publish/publish_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace drusk::publish {

namespace {

// Closes the directory stream when a DirHandle leaves scope, so every return from listFolder
// closes it.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Owns one file descriptor and closes it once on leaving scope; -1, a failed open, is not closed,
// and copying is forbidden so that no descriptor is closed twice.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int opened) : fd(opened) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// A read of this many bytes at most at once: large files are read in
// pieces, as one call may not take more than the system allows.
constexpr size_t readPieceBytes = size_t{1} << 24;
constexpr mode_t folderMode = 0777;

// Only regular files and directories are File and Folder; links, devices, FIFOs and sockets are
// Other.
EntryKind kindOfMode(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISDIR(mode)) return EntryKind::Folder;
    return EntryKind::Other;
}

}  // namespace

bool listFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& why) {
    DirHandle dir(opendir(path.c_str()));
    if (!dir) {
        why = std::strerror(errno);
        return false;
    }
    entries.clear();
    while (dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info;
        EntryKind kind = EntryKind::Other;
        // Looked at relative to the open directory, with a link not followed; an entry that cannot
        // be looked at, say one gone since it was listed, stays Other.
        if (fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            kind = kindOfMode(info.st_mode);
        }
        entries.push_back({std::move(name), kind});
    }
    return true;
}

bool pathKind(const std::string& path, EntryKind& kind) {
    struct stat info;
    // stat follows links, so a link to a folder is a Folder here.
    if (stat(path.c_str(), &info) != 0) return false;
    kind = kindOfMode(info.st_mode);
    return true;
}

bool fileSize(const std::string& path, uint64_t& size, std::string& why) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        why = std::strerror(errno);
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool readWholeFile(const std::string& path, std::string& bytes, std::string& why) {
    // Not blocking on a FIFO put where a file was: such a file is no file.
    Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info;
    if (file.fd < 0 || fstat(file.fd, &info) != 0) {
        why = std::strerror(errno);
        return false;
    }
    // A folder gets the system's text for EISDIR; anything else that is not regular gets "not a
    // plain file".
    if (S_ISDIR(info.st_mode)) {
        why = std::strerror(EISDIR);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        why = "not a plain file";
        return false;
    }
    bytes.clear();
    // The size only sizes the buffer: reading goes on until read returns 0, so a file that grows
    // or shrinks meanwhile gives what was there. An interrupted read is tried again.
    bytes.reserve(static_cast<size_t>(info.st_size));
    std::string piece(readPieceBytes, '\0');
    for (;;) {
        ssize_t got = read(file.fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::strerror(errno);
            return false;
        }
        if (got == 0) return true;
        bytes.append(piece.data(), static_cast<size_t>(got));
    }
}

// Missing parents are made first, by recursion: for "/a/b/c" with only "/a" there, it makes "/a/b"
// and then "/a/b/c"; the recursion stops at the root ("/a" has its slash at 0) and at the first
// part of a relative path.
bool makeFolders(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash))) {
        return false;
    }
    // EEXIST still counts when a folder appeared meanwhile, made by another process.
    return mkdir(path.c_str(), folderMode) == 0 ||
           (errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

bool removeAll(const std::string& path) {
    struct stat info;
    // lstat, so a link goes itself and what it points at stays; nothing there counts as removed.
    if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    if (S_ISDIR(info.st_mode)) {
        std::vector<FolderEntry> entries;
        std::string why;
        if (!listFolder(path, entries, why)) return false;
        for (const FolderEntry& entry : entries) {
            if (!removeAll(path + "/" + entry.name)) return false;
        }
        return rmdir(path.c_str()) == 0;
    }
    return unlink(path.c_str()) == 0;
}

bool replaceFile(const std::string& from, const std::string& to, std::string& why) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    why = std::strerror(errno);
    return false;
}

// The current folder is put before a relative path, with no "." or ".." resolved: from "/home/x",
// "out" gives "/home/x/out"; from "/", it gives "/out".
std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string folder(PATH_MAX, '\0');
    if (!getcwd(folder.data(), folder.size())) return path;
    folder.resize(std::strlen(folder.c_str()));
    return folder + (folder == "/" ? "" : "/") + path;
}

}  // namespace drusk::publish
