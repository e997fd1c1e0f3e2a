// Where images live: large ones in big chunks of memory backed by huge
// pages, the rest on the heap. The game keeps every image for the whole
// run; tests give theirs back with destroyImage.
#pragma once

#include <cstdint>

#include "screen/image.h"

namespace drusk {

// The header of a width by height image, its rows padded to 16 bytes; false
// for a size that is not positive or too large to address.
bool imageLayout(int32_t width, int32_t height, int32_t bytesPerPixel, ImageHeader& header);

// An image block with its header written and its pixels holding whatever
// the memory held: for a loader that writes every pixel itself. Null for a
// size that is not positive or memory that cannot be had.
Image* allocateImage(int32_t width, int32_t height, int32_t bytesPerPixel);

// The block for an image of this layout, not written at all, not even its
// header, until writeImageHeader. Fresh memory becomes the process's when it
// is first written, and the kernel zeroes it then: a loader on another
// thread that writes the header and the pixels takes that cost off the
// caller. Null when the memory cannot be had.
Image* reserveImage(const ImageHeader& layout);
void writeImageHeader(Image* image, const ImageHeader& layout);

// reserveImage for a width by height picture in the open screen's pixel
// size; `layout` gets the header to write. Null without an open screen, for
// a bad size, or when the memory cannot be had.
Image* reserveScreenImage(int32_t width, int32_t height, ImageHeader& layout);

// Gives the block back; null is ignored.
void releaseImage(Image* image);

// Sets every pixel word, the padding at the row ends included.
void fillImage(Image* image, Colour colour);

}  // namespace drusk
