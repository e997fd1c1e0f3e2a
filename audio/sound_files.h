// The sound layer's file access: which file a path names, and opening music
// and sounds without ever blocking on something that is not a plain file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drusk {

// Identifies the contents of a file well enough to notice it was replaced or
// rewritten: another inode, size or modification time is another file.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified = 0;  // nanoseconds
    bool operator==(const FileIdentity&) const = default;
};

// An open file descriptor, closed when the owner goes.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();

  private:
    int fd_ = -1;
};

// False unless `path` names a regular file that is not empty.
bool identifyFile(const std::string& path, FileIdentity& identity);

// The same for a file already open.
bool identifyOpenFile(const FileHandle& file, FileIdentity& identity);

// The music module's file, open for reading; invalid when it is missing or
// not a regular file.
FileHandle openMusicFile(const std::string& path);

// An event sound's file, open for reading; invalid when it is missing or not
// a regular file.
FileHandle openSoundFile(const std::string& path);

// All of an open file, when it holds between 1 and `limit` bytes.
bool readWholeFile(const FileHandle& file, int64_t limit, std::vector<uint8_t>& bytes);

// Reads like read(2), retrying when interrupted; -1 on errors.
int64_t readSome(const FileHandle& file, void* buffer, size_t size);
// Moves like lseek(2); -1 on errors.
int64_t seekFile(const FileHandle& file, int64_t offset, int whence);

}  // namespace drusk
