/*
 * Owns descriptors through FileHandle and reads whole files through the platform's
 * openRegularFile, openFileSize and readOnce. Music and sounds open the same way. readWholeFile
 * sizes its buffer from the file's status, then reads until it is full or the reads stop.
 */
#include "audio/sound_files.h"

#include <unistd.h>

#include <cerrno>
#include <new>

#include "audio/sound_files_platform.h"

namespace drusk {

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        // The other handle is left at -1 by release, so its destructor closes nothing.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int FileHandle::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

FileHandle openMusicFile(const std::string& path) {
    return openRegularFile(path);
}

FileHandle openSoundFile(const std::string& path) {
    return openRegularFile(path);
}

bool readWholeFile(const FileHandle& file, int64_t limit, std::vector<uint8_t>& bytes) {
    int64_t size = 0;
    // The limit is checked before allocating, and empty files are refused.
    if (!file.valid() || !openFileSize(file, size) || size <= 0 || size > limit) return false;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        int64_t got = readSome(file, bytes.data() + done, bytes.size() - done);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    // A file that shrank keeps what was read: stated 1000 bytes, reads of 600 then 0 give 600
    // bytes and true.
    bytes.resize(done);
    return done > 0;
}

int64_t readSome(const FileHandle& file, void* buffer, size_t size) {
    for (;;) {
        int64_t got = readOnce(file, buffer, size);
        // Only interruptions are retried; other errors return -1 at once.
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

}  // namespace drusk
