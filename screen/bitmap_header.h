// The headers of a bitmap file: file header, info header, colour table and
// channel masks, read into what the row readers need.
#pragma once

#include <cstdint>

#include "screen/bitmap.h"
#include "screen/bitmap_compression.h"
#include "screen/bitmap_file_reader.h"
#include "screen/pixel_conversion.h"

namespace drusk {

struct BitmapLayout {
    int64_t width = 0;
    int64_t height = 0;  // always positive; topDown tells the row order
    bool topDown = false;
    uint32_t compression = Uncompressed;
    uint64_t dataOffset = 0;  // where the pixel data begins
    PixelFormat format;
};

// Reads everything before the pixel data. Ok, or BadFile for a header this
// loader does not read, and why in `facts`.
LoadResult readBitmapHeader(FileReader& reader, BitmapLayout& layout, BitmapFacts& facts);

}  // namespace drusk
