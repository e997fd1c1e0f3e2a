// The editor server's folder access on POSIX systems: every name is looked
// up with the *at() calls in a folder held open, with O_NOFOLLOW.
#include "editor/server/castle_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace drusk::editserver {

namespace {

// O_NOFOLLOW makes openat fail with ELOOP on a link, and O_DIRECTORY makes it fail with ENOTDIR on
// anything but a folder; openFolder turns both into Refused.
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Non-blocking, so a FIFO or a device put in a file's place opens at once
// and is refused by the check after opening instead of holding a thread.
constexpr int READ_FLAGS = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
// O_EXCL with O_CREAT fails with EEXIST whenever the name is taken, even by a link, so a hidden
// file is always new and createTempFile reports Exists.
constexpr int TEMP_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// Both modes pass through the process's umask: with umask 022 they stay 0755 and 0644, with 077
// they become 0700 and 0600.
constexpr mode_t NEW_FOLDER_MODE = 0755;
constexpr mode_t NEW_FILE_MODE = 0644;
// The permission bits a replacement keeps: never set-user-ID, set-group-ID
// or sticky.
constexpr mode_t KEPT_MODE_BITS = 0777;

// The reason is the C library's text for errno, read at once, before another call can change
// errno.
FolderResult failed(int error) {
    return {FolderStatus::Failed, std::strerror(error)};
}

FolderResult ok() {
    return {};
}

// The native handle is the descriptor itself; isOpen counts any negative value as closed.
int fd(intptr_t native) {
    return static_cast<int>(native);
}

}  // namespace

void FileSystemHandleKind::close(intptr_t native) {
    ::close(fd(native));
}

bool FileSystemHandleKind::isOpen(intptr_t native) {
    return native >= 0;
}

FolderResult openCastleFolder(const std::string& path, FolderHandle& folder,
                              std::string& fullPath) {
    // EEXIST only means the name is taken; if a file holds it, the open below fails with ENOTDIR.
    // No O_NOFOLLOW here, so the given path's links are followed.
    if (mkdir(path.c_str(), NEW_FOLDER_MODE) != 0 && errno != EEXIST) return failed(errno);
    const int opened = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) return failed(errno);
    folder = FolderHandle(opened);
    // Called with nullptr, realpath allocates the result, freed below; when it fails, the path as
    // given is kept.
    char* resolved = realpath(path.c_str(), nullptr);
    fullPath = resolved != nullptr ? resolved : path;
    std::free(resolved);
    return ok();
}

std::string folderNameOf(const std::string& fullPath) {
    // For "/home/a/castle" the last '/' is before "castle", which is returned; a path without '/'
    // comes back whole.
    const size_t slash = fullPath.find_last_of('/');
    return slash == std::string::npos ? fullPath : fullPath.substr(slash + 1);
}

FolderResult openFolderAt(const std::string& path, FolderHandle& folder) {
    const int opened = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Only ENOENT counts as Absent; every other error is Failed with the system's text.
    if (opened < 0) return errno == ENOENT ? FolderResult{FolderStatus::Absent, {}} : failed(errno);
    folder = FolderHandle(opened);
    return ok();
}

FolderResult openFolder(const FolderHandle& parent, const std::string& name, bool create,
                        FolderHandle& folder) {
    int opened = openat(fd(parent.native()), name.c_str(), FOLDER_FLAGS);
    // A folder is made only when missing and asked for; EEXIST from mkdirat means it appeared
    // between the two calls, and the second open takes it.
    if (opened < 0 && errno == ENOENT && create) {
        if (mkdirat(fd(parent.native()), name.c_str(), NEW_FOLDER_MODE) != 0 && errno != EEXIST) {
            return failed(errno);
        }
        opened = openat(fd(parent.native()), name.c_str(), FOLDER_FLAGS);
    }
    // errno here is from the last openat that failed, so a folder made and then swapped for a link
    // still ends as Refused.
    if (opened < 0) {
        if (errno == ENOENT) return {FolderStatus::Absent, {}};
        // ELOOP or ENOTDIR: a link, or a file where a folder must be.
        if (errno == ELOOP || errno == ENOTDIR) return {FolderStatus::Refused, {}};
        return failed(errno);
    }
    folder = FolderHandle(opened);
    return ok();
}

FolderResult openPlainFile(const FolderHandle& folder, const std::string& name, FileHandle& file,
                           uint64_t& size) {
    const int opened = openat(fd(folder.native()), name.c_str(), READ_FLAGS);
    if (opened < 0) {
        if (errno == ENOENT) return {FolderStatus::Absent, {}};
        // These three errors are Refused; any other failure is Failed.
        if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
            return {FolderStatus::Refused, {}};
        }
        return failed(errno);
    }
    // The descriptor is owned at once, so each early return below closes it; `file` gets it only
    // after the check passes.
    FileHandle opening(opened);
    struct stat info {};
    if (fstat(opened, &info) != 0) return failed(errno);
    // A folder or FIFO opened read-only reaches here and is refused by its type, not by the open.
    if (!S_ISREG(info.st_mode)) return {FolderStatus::Refused, {}};
    size = static_cast<uint64_t>(info.st_size);
    file = std::move(opening);
    return ok();
}

int64_t readFileAt(const FileHandle& file, uint64_t offset, char* data, size_t size) {
    for (;;) {
        // pread leaves the descriptor's offset alone, so reads at any offset do not disturb one
        // another; a call cut by a signal is retried, other errors return -1.
        const ssize_t got = pread(fd(file.native()), data, size, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) return got;
    }
}

FolderResult listFolder(const FolderHandle& folder, std::vector<FolderEntry>& entries) {
    // fdopendir takes the descriptor it is given, so it gets a copy.
    const int copy = openat(fd(folder.native()), ".", FOLDER_FLAGS);
    if (copy < 0) return failed(errno);
    // On success the DIR owns `copy` and closedir closes it; on failure errno is kept before close
    // can change it.
    DIR* dir = fdopendir(copy);
    if (dir == nullptr) {
        const int error = errno;
        close(copy);
        return failed(error);
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        FolderEntry listed{name, false, 0};
        struct stat info {};
        // Without following links, a link to a regular file is listed as not plain; an entry gone
        // before its stat is listed too, also not plain.
        if (fstatat(copy, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            listed.plainFile = true;
            listed.size = static_cast<uint64_t>(info.st_size);
        }
        entries.push_back(std::move(listed));
    }
    closedir(dir);
    return ok();
}

FolderResult plainFileState(const FolderHandle& folder, const std::string& name) {
    struct stat info {};
    if (fstatat(fd(folder.native()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {FolderStatus::Absent, {}};
        return failed(errno);
    }
    if (!S_ISREG(info.st_mode)) return {FolderStatus::Refused, {}};
    return ok();
}

FolderResult createTempFile(const FolderHandle& folder, const std::string& name,
                            const std::string& replacing, FileHandle& file) {
    struct stat old {};
    // The old rights are kept only when `replacing` is a regular file itself, never what a link
    // points to.
    const bool keepMode =
        fstatat(fd(folder.native()), replacing.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode);
    const int opened = openat(fd(folder.native()), name.c_str(), TEMP_FLAGS, NEW_FILE_MODE);
    if (opened < 0) {
        if (errno == EEXIST) return {FolderStatus::Exists, {}};
        return failed(errno);
    }
    file = FileHandle(opened);
    // Set outside the process's umask, so the file keeps exactly the rights
    // the author gave the old one (a group's write access, say).
    if (keepMode && fchmod(opened, old.st_mode & KEPT_MODE_BITS) != 0) return failed(errno);
    return ok();
}

FolderResult writeFile(const FileHandle& file, const char* data, size_t size) {
    // write may take fewer bytes than asked: for 10 bytes it may take 6, and the loop sends the
    // remaining 4 from the moved pointer.
    while (size > 0) {
        const ssize_t wrote = write(fd(file.native()), data, size);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        data += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return ok();
}

FolderResult flushFile(const FileHandle& file) {
    if (fsync(fd(file.native())) != 0) return failed(errno);
    return ok();
}

FolderResult replaceFile(const FolderHandle& folder, const std::string& from,
                         const std::string& to) {
    const int dir = fd(folder.native());
    // renameat replaces an existing `to` in one step, so a reader sees the old file or the new
    // one, never neither.
    if (renameat(dir, from.c_str(), dir, to.c_str()) != 0) return failed(errno);
    return ok();
}

FolderResult publishNewFile(const FolderHandle& folder, const std::string& from,
                            const std::string& to) {
    const int dir = fd(folder.native());
    // A hard link fails when the name is taken, where a rename would replace.
    if (linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) {
        if (errno == EEXIST) return {FolderStatus::Exists, {}};
        return failed(errno);
    }
    // After the link both names reach the same file; dropping the hidden name leaves only `to`,
    // and a failure here still counts as published.
    unlinkat(dir, from.c_str(), 0);
    return ok();
}

FolderResult removeFile(const FolderHandle& folder, const std::string& name) {
    // A name already gone counts as removed, so removing twice is not an error.
    if (unlinkat(fd(folder.native()), name.c_str(), 0) != 0 && errno != ENOENT) {
        return failed(errno);
    }
    return ok();
}

FolderResult flushFolder(const FolderHandle& folder) {
    // fsync on the folder's descriptor writes its entries, and with them a finished rename, to the
    // disk.
    if (fsync(fd(folder.native())) != 0) return failed(errno);
    return ok();
}

}  // namespace drusk::editserver
