// Where images live: large ones in big chunks of memory backed by huge
// pages, the rest on the heap. The game keeps every image for the whole
// run; tests give theirs back with destroyImage.
#pragma once

#include <cstdint>

#include "screen/image.h"

namespace drusk {

// An image block with its header written and its pixels holding whatever
// the memory held: for a loader that writes every pixel itself. Null for a
// size that is not positive or memory that cannot be had.
Image* allocateImage(int32_t width, int32_t height, int32_t bytesPerPixel);

// Gives the block back; null is ignored.
void releaseImage(Image* image);

// Sets every pixel word, the padding at the row ends included.
void fillImage(Image* image, Colour colour);

}  // namespace drusk
