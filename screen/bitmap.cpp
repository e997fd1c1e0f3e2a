#include "screen/bitmap.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "screen/bitmap_file_reader.h"
#include "screen/bitmap_header.h"
#include "screen/bitmap_rows.h"
#include "screen/image_arena.h"
#include "textin/data_file.h"

namespace drusk {

namespace {

// An open picture file and its reader; the file closes with it.
struct PictureFile {
    int fd = -1;
    FileReader reader;
    ~PictureFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens the file for reading: a regular file only. False when it cannot be
// opened.
bool openPictureFile(const std::string& name, PictureFile& file) {
    // Only a regular file is opened, and without blocking: a FIFO or a
    // device would hang the load or never end.
    int fd = openDataFile(name);
    if (fd == noDataFile) return false;
    file.fd = fd;
    uint64_t size = 0;
    if (!dataFileSize(fd, size)) return false;
    startReading(file.reader, fd, size, pictureChunkBytes);
    return true;
}

// The first byte of every bitmap; the rest of the header is looked at only
// once a screen is known to be open.
bool startsLikeBitmap(FileReader& r, BitmapFacts& facts) {
    const uint8_t* p = readAt(r, 0, 1);
    if (p && p[0] == 'B') return true;
    facts.refusal = p ? BitmapRefusal::NotBitmap : BitmapRefusal::HeaderCut;
    return false;
}

// A row longer than the whole file is refused at once. The row buffer is
// sized by the columns the destination takes, when the rows are read.
bool prepareRowBuffer(FileReader& r, const BitmapLayout& layout, BitmapFacts& facts) {
    if (layout.compression == RunLength8 || layout.compression == RunLength4) return true;
    uint64_t bits = layout.format.bits;
    uint64_t pixelBytes = (static_cast<uint64_t>(layout.width) * bits + 7) / 8;
    if (pixelBytes > r.size) {
        facts.refusal = BitmapRefusal::RowLongerThanFile;
        return false;
    }
    return true;
}

Destination imageDestination(Image* image, const BitmapLayout& layout) {
    Destination d;
    d.pixels = reinterpret_cast<uint8_t*>(imageRow(image, 0));
    d.pitch = image->header.pitch;
    d.width = std::min<int64_t>(layout.width, image->header.width);
    d.height = std::min<int64_t>(layout.height, image->header.height);
    d.rowPixels = image->header.pitch / 4;
    d.imageHeight = image->header.height;
    return d;
}

Destination screenDestination(const Screen& screen, const BitmapLayout& layout) {
    Destination d;
    d.pixels = screen.pages[screen.drawingPage];
    d.pitch = static_cast<size_t>(screen.pitch);
    d.width = std::min<int64_t>(layout.width, screen.width);
    d.height = std::min<int64_t>(layout.height, screen.height);
    d.rowPixels = screen.pitch / 4;
    d.imageHeight = screen.height;
    return d;
}

bool inScreenFormat(const Image& image) {
    return image.header.type == imageHeaderType && image.header.bytesPerPixel == 4;
}

}  // namespace

LoadResult loadBitmap(const std::string& name, Image* destination, BitmapFacts* facts) {
    BitmapFacts ignored;
    BitmapFacts& noted = facts ? *facts : ignored;
    noted = BitmapFacts{};
    Screen* screen = currentScreen();
    if (!destination && !screen) return NoScreen;
    if (destination && !inScreenFormat(*destination)) return NoScreen;
    PictureFile file;
    if (!openPictureFile(name, file)) return CannotOpen;
    if (!startsLikeBitmap(file.reader, noted)) return BadFile;
    if (!screen) return NoScreen;
    BitmapLayout layout;
    if (readBitmapHeader(file.reader, layout, noted) != Ok) return BadFile;
    if (!prepareRowBuffer(file.reader, layout, noted)) return BadFile;

    Destination target =
        destination ? imageDestination(destination, layout) : screenDestination(*screen, layout);
    lockScreen();
    LoadResult result = readPixelRows(file.reader, layout, target);
    if (destination) {
        unlockScreen(1, 0);
    } else {
        unlockScreen(-1, -1);
    }
    return result;
}

LoadResult measureBitmap(const std::string& name, int32_t width, int32_t height,
                         BitmapFacts* facts) {
    BitmapFacts ignored;
    BitmapFacts& noted = facts ? *facts : ignored;
    noted = BitmapFacts{};
    PictureFile file;
    if (!openPictureFile(name, file)) return CannotOpen;
    BitmapLayout layout;
    if (!startsLikeBitmap(file.reader, noted) ||
        readBitmapHeader(file.reader, layout, noted) != Ok ||
        !prepareRowBuffer(file.reader, layout, noted))
        return BadFile;
    Destination target;
    target.width = std::min<int64_t>(layout.width, width);
    target.height = std::min<int64_t>(layout.height, height);
    target.imageHeight = height;
    return readPixelRows(file.reader, layout, target);
}

LoadResult loadBitmapIntoNewImage(const std::string& name, Image* image, BitmapFacts* facts) {
    BitmapFacts ignored;
    BitmapFacts& noted = facts ? *facts : ignored;
    noted = BitmapFacts{};
    if (!image || !inScreenFormat(*image)) return NoScreen;
    PictureFile file;
    LoadResult result = CannotOpen;
    if (openPictureFile(name, file)) {
        result = BadFile;
        BitmapLayout layout;
        if (startsLikeBitmap(file.reader, noted) &&
            readBitmapHeader(file.reader, layout, noted) == Ok &&
            prepareRowBuffer(file.reader, layout, noted)) {
            Destination target = imageDestination(image, layout);
            target.fillUnreached = true;
            return readPixelRows(file.reader, layout, target);
        }
    }
    fillImage(image, maskColour);
    return result;
}

}  // namespace drusk
