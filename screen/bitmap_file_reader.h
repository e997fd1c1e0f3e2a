// Buffered reading of an open picture file by offset: the loader asks for
// byte ranges, the reader keeps one buffer and reads ahead into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace drusk {

// Pixel rows are read through one buffer of this size, or of one padded row
// when that is longer, so a picture costs a handful of reads and stays in
// the cache between reading and converting.
inline constexpr size_t pictureChunkBytes = 64 * 1024;

struct FileReader {
    int fd = -1;
    uint64_t size = 0;  // as the file system reports it when opened
    std::unique_ptr<uint8_t[]> buffer;
    size_t capacity = 0;
    uint64_t bufferStart = 0;  // file offset of buffer[0]
    size_t begin = 0;          // next unread byte
    size_t end = 0;            // one past the last byte read
};

// A reader over the open file `fd` of `size` bytes, with a buffer of
// `capacity` bytes.
void startReading(FileReader& reader, int fd, uint64_t size, size_t capacity);
// A larger buffer for rows longer than the one it has; what was read is
// dropped.
void growBuffer(FileReader& reader, size_t capacity);

inline uint64_t position(const FileReader& r) {
    return r.bufferStart + r.begin;
}
inline size_t buffered(const FileReader& r) {
    return r.end - r.begin;
}
inline const uint8_t* current(const FileReader& r) {
    return r.buffer.get() + r.begin;
}

void seek(FileReader& reader, uint64_t offset);
// Makes `need` bytes available from current() on; false when the file ends
// before them.
bool fill(FileReader& reader, size_t need);
// The `count` bytes at `offset`, or null when the file ends before them.
const uint8_t* readAt(FileReader& reader, uint64_t offset, size_t count);
// True when the file holds `rows` more padded rows from `from` on, the last
// of them needing only `lastRowNeed` bytes.
bool fileHolds(const FileReader& reader, uint64_t from, uint64_t rows, uint64_t rowBytes,
               uint64_t lastRowNeed);

}  // namespace drusk
