/*
 * Reads an open file by offset through one buffer: startReading sets the file and buffer, seek
 * moves within what the buffer holds, fill slides unread bytes forward and reads until enough are
 * held, and readAt joins the two. fileHolds checks row counts against the size reported at
 * opening.
 */
#include "screen/bitmap_file_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "textin/data_file.h"

namespace drusk {

void startReading(FileReader& r, int fd, uint64_t size, size_t capacity) {
    r.fd = fd;
    r.size = size;
    growBuffer(r, capacity);
}

void growBuffer(FileReader& r, size_t capacity) {
    r.capacity = capacity;
    r.buffer = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    r.bufferStart = 0;
    r.begin = r.end = 0;
}

void seek(FileReader& r, uint64_t offset) {
    // An offset inside what was read, or just past it, keeps the buffer; any other offset empties
    // it and starts it there.
    if (offset >= r.bufferStart && offset - r.bufferStart <= r.end) {
        r.begin = static_cast<size_t>(offset - r.bufferStart);
        return;
    }
    r.bufferStart = offset;
    r.begin = r.end = 0;
}

bool fill(FileReader& r, size_t need) {
    if (r.end - r.begin >= need) return true;
    if (need > r.capacity) return false;
    if (r.begin > 0) {
        std::memmove(r.buffer.get(), r.buffer.get() + r.begin, r.end - r.begin);
        r.bufferStart += r.begin;
        r.end -= r.begin;
        r.begin = 0;
    }
    // Each read asks for all free space, so it may read ahead past `need`; zero bytes means the
    // file ended.
    while (r.end < need) {
        uint64_t at = r.bufferStart + r.end;
        if (at > static_cast<uint64_t>(INT64_MAX)) return false;
        long long n = readDataAt(r.fd, r.buffer.get() + r.end, r.capacity - r.end, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        r.end += static_cast<size_t>(n);
    }
    return true;
}

const uint8_t* readAt(FileReader& r, uint64_t offset, size_t count) {
    seek(r, offset);
    if (!fill(r, count)) return nullptr;
    return current(r);
}

bool fileHolds(const FileReader& r, uint64_t from, uint64_t rows, uint64_t rowBytes,
               uint64_t lastRowNeed) {
    if (rows == 0) return true;
    uint64_t available = r.size > from ? r.size - from : 0;
    // Dividing first keeps the multiplication from overflowing: with 100 bytes available and
    // 40-byte rows, 3 rows pass only if 80 plus lastRowNeed is at most 100.
    if (rows - 1 > available / rowBytes) return false;
    return (rows - 1) * rowBytes + lastRowNeed <= available;
}

}  // namespace drusk
