// Reading the pixel data of a bitmap file row by row into a destination:
// uncompressed rows and run-length codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/bitmap.h"
#include "screen/bitmap_file_reader.h"
#include "screen/bitmap_header.h"

namespace drusk {

struct Destination {
    // Null to read the data without writing any pixel: every row and code
    // is read and checked the same, so the result is the same.
    uint8_t* pixels = nullptr;
    size_t pitch = 0;
    int64_t width = 0;   // columns written: min(picture, destination)
    int64_t height = 0;  // rows written
    // A new image whose pixels hold nothing yet: every pixel the load does
    // not write, padding and rows past the picture included, is filled with
    // maskColour as the load goes, so no pixel is written twice.
    bool fillUnreached = false;
    int64_t rowPixels = 0;    // pitch / 4
    int64_t imageHeight = 0;  // all rows of the destination
};

// Reads the rows at layout.dataOffset into the destination: Ok, or BadFile
// where the data is cut off or damaged, with the rows read before it kept.
LoadResult readPixelRows(FileReader& reader, const BitmapLayout& layout, const Destination& d);

}  // namespace drusk
