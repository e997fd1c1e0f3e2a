/*
 * Supplies the whole-screen clip rectangle, rounds drawing coordinates, and creates and releases
 * images through allocateImage and releaseImage. putImage clips the image's rectangle by rows and
 * columns. It then copies each visible row onto the current screen's drawing page between
 * lockScreen and unlockScreen: whole in Copy mode, or leaving out mask-coloured pixels in
 * Transparent mode.
 */
#include "screen/image.h"

#include "screen/image_arena.h"

#include <cmath>
#include <cstring>

namespace drusk {

namespace {

constexpr double coordLimit = 1 << 30;

}  // namespace

ClipRect clipRect(const Screen& screen) {
    return {0, 0, screen.width, screen.height};
}

int32_t roundCoord(float v) {
    // In double the sum is exact for every float, so 0.49999997 stays below
    // one half instead of rounding up to it.
    double d = static_cast<double>(v);
    if (std::isnan(d)) return 0;
    // Adding a half away from zero and then truncating rounds halves outward: 2.5 gives 3 and -1.5
    // gives -2.
    d = d > 0 ? d + 0.5 : d - 0.5;
    // Positive infinity lands here, and negative infinity on the next line.
    if (d >= coordLimit) return 1 << 30;
    if (d <= -coordLimit) return -(1 << 30);
    return static_cast<int32_t>(d);
}

Image* createImage(int32_t width, int32_t height) {
    Screen* screen = currentScreen();
    if (!screen) return nullptr;
    Image* image = allocateImage(width, height, screen->bytesPerPixel);
    // Filling with maskColour makes pixels that are never written drop out when the image is put
    // with Transparent.
    if (image) fillImage(image, maskColour);
    return image;
}

void destroyImage(Image* image) {
    releaseImage(image);
}

StatusCode putImage(float x, float y, const Image* image, PutMode mode) {
    Screen* screen = currentScreen();
    if (!screen || !image) return NotAllowed;
    if (image->header.bytesPerPixel != screen->bytesPerPixel) return NotAllowed;
    if (mode != Copy && mode != Transparent) return NotAllowed;

    int64_t px = roundCoord(x);
    int64_t py = roundCoord(y);
    int64_t w = image->header.width;
    int64_t h = image->header.height;
    ClipRect clip = clipRect(*screen);
    if (px + w <= clip.left || px >= int64_t{clip.left} + clip.width || py + h <= clip.top ||
        py >= int64_t{clip.top} + clip.height) {
        return Ok;
    }

    // Example: py = -3, h = 10 and clip.top = 0 give firstRow 3, py 0 and rows 7.
    int64_t firstRow = 0;
    if (py < clip.top) {
        firstRow = clip.top - py;
        py = clip.top;
    }
    int64_t rows = h - firstRow;
    if (py + rows > int64_t{clip.top} + clip.height) rows = int64_t{clip.top} + clip.height - py;
    int64_t firstColumn = 0;
    if (px < clip.left) {
        firstColumn = clip.left - px;
        px = clip.left;
    }
    int64_t columns = w - firstColumn;
    if (px + columns > int64_t{clip.left} + clip.width) {
        columns = int64_t{clip.left} + clip.width - px;
    }

    lockScreen();
    for (int64_t r = 0; r < rows; ++r) {
        const uint32_t* source = imageRow(image, static_cast<uint32_t>(firstRow + r)) + firstColumn;
        uint32_t* target =
            screenRow(*screen, screen->drawingPage, static_cast<int32_t>(py + r)) + px;
        if (mode == Copy) {
            std::memcpy(target, source, static_cast<size_t>(columns) * 4);
        } else {
            // A select rather than a branch, so the loop vectorises.
            for (int64_t i = 0; i < columns; ++i) {
                uint32_t s = source[i] & 0x00FFFFFF;
                // Only red, green and blue are compared, and a kept pixel is written with its
                // alpha byte zeroed.
                target[i] = s == (maskColour & 0x00FFFFFF) ? target[i] : s;
            }
        }
    }
    unlockScreen(static_cast<int32_t>(py), static_cast<int32_t>(py + rows - 1));
    return Ok;
}

}  // namespace drusk
