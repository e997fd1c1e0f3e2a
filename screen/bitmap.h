// Loading Windows bitmap (BMP) files onto the screen or into an image.
#pragma once

#include <cstdint>
#include <string>

#include "screen/image.h"
#include "textin/status.h"

namespace drusk {

// Ok; NoScreen when no screen is open (or a destination image is not in the
// screen's format); CannotOpen when the file cannot be opened for reading;
// BadFile when the content is not a picture this loader reads.
using LoadResult = StatusCode;
inline constexpr StatusCode NoScreen = NotAllowed;

// Why the loader refuses a file before it writes any pixel, for tools that
// explain it; None when the headers are ones it reads.
enum class BitmapRefusal : int32_t {
    None,
    NotBitmap,           // the file does not start with "BM"
    HeaderCut,           // the file ends inside its headers
    HeaderSize,          // an info header size the loader does not know
    Planes,              // more than one plane
    Width,               // a width below 1
    Height,              // a height of 0
    Compression,         // a compression above 3
    TopDownRunLength,    // run-length data stored top row first
    BitCount,            // other than 1, 4, 8, 16, 24 or 32 bits per pixel
    RunLengthBits,       // run-length data with the other bit count
    BitFieldsOnIndices,  // compression 3 with 8 bits per pixel or fewer
    MasksCut,            // the file ends inside the bit-field masks
    RowLongerThanFile,   // one row of pixels needs more bytes than the file has
};

// What the loader read of a file's headers: the refusal, and the fields
// as far as the file holds them (0 where it does not).
struct BitmapFacts {
    BitmapRefusal refusal = BitmapRefusal::None;
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;  // as stored: negative for top-down rows
    uint32_t planes = 0;
    uint32_t bits = 0;
    uint32_t compression = 0;
};

// Reads the picture and writes it, converted to 32-bit Colours, from the
// destination's top-left corner on: into the image, or onto the screen's
// drawing page when destination is null. Parts of the picture beyond the
// destination are dropped; parts of the destination beyond the picture keep
// what they had. A file that ends early, or whose run-length data is
// damaged, gives BadFile and keeps the rows converted before that point.
// With `facts`, also tells what the headers said and why a file was refused.
LoadResult loadBitmap(const std::string& name, Image* destination, BitmapFacts* facts = nullptr);

// Reads the file exactly as loading it into a new width by height image
// would, every row and run-length code, but writes no pixel: the same
// result and facts, for tools that need to know only whether and how far a
// picture loads. Needs no screen.
LoadResult measureBitmap(const std::string& name, int32_t width, int32_t height,
                         BitmapFacts* facts = nullptr);

// Loads the picture into an image that allocateImage has just made and
// nobody else sees yet: the same pixels as createImage followed by
// loadBitmap, but each pixel is written once, by the picture or with
// maskColour where the picture does not reach (all of them when the file
// cannot be read). Takes no screen lock, so several may run at once.
LoadResult loadBitmapIntoNewImage(const std::string& name, Image* image,
                                  BitmapFacts* facts = nullptr);

}  // namespace drusk
