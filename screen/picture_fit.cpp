/*
 * Places a picture inside an output of another size. The three public rules share one fitter and
 * differ only in the smallest whole-number scale that is used as it is. Below that scale, the
 * picture is stretched until it meets one pair of output edges, with its aspect kept. The result
 * is then centred.
 */
#include "screen/picture_fit.h"

#include <algorithm>
#include <cstdint>

namespace drusk {

namespace {

// Whole-number scales from this one up are used as they are.
constexpr int64_t desktopSmallestWholeScale = 2;
constexpr int64_t pageSmallestWholeScale = 1;
// No output holds the picture this many times over: every scale is taken as
// it comes.
constexpr int64_t neverWhole = INT64_MAX;

PictureRect fitWithWholeScalesFrom(int64_t smallestWholeScale, int32_t outputWidth,
                                   int32_t outputHeight, int32_t pictureWidth,
                                   int32_t pictureHeight) {
    // A zero or negative size on either side gives an empty rectangle at the origin.
    if (outputWidth <= 0 || outputHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) {
        return {0, 0, 0, 0};
    }
    int64_t ow = outputWidth, oh = outputHeight, pw = pictureWidth, ph = pictureHeight;
    // This is the largest whole scale that fits both ways. For a 320 by 200 picture in a 1000 by
    // 700 output, it is min(3, 3) = 3. It is 0 when the output is smaller than the picture.
    int64_t whole = std::min(ow / pw, oh / ph);
    int64_t width, height;
    if (whole >= smallestWholeScale) {
        width = pw * whole;
        height = ph * whole;
    } else if (ow * ph <= oh * pw) {
        width = ow;
        height = std::max<int64_t>(1, ow * ph / pw);
    } else {
        height = oh;
        width = std::max<int64_t>(1, oh * pw / ph);
    }
    // The leftover space is halved, so an odd spare pixel ends up on the right or at the bottom.
    return {static_cast<int32_t>((ow - width) / 2), static_cast<int32_t>((oh - height) / 2),
            static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

}  // namespace

PictureRect fitPicture(int32_t outputWidth, int32_t outputHeight, int32_t pictureWidth,
                       int32_t pictureHeight) {
    return fitWithWholeScalesFrom(desktopSmallestWholeScale, outputWidth, outputHeight,
                                  pictureWidth, pictureHeight);
}

PictureRect fitPictureWhole(int32_t outputWidth, int32_t outputHeight, int32_t pictureWidth,
                            int32_t pictureHeight) {
    return fitWithWholeScalesFrom(pageSmallestWholeScale, outputWidth, outputHeight, pictureWidth,
                                  pictureHeight);
}

PictureRect fitPictureFilling(int32_t outputWidth, int32_t outputHeight, int32_t pictureWidth,
                              int32_t pictureHeight) {
    return fitWithWholeScalesFrom(neverWhole, outputWidth, outputHeight, pictureWidth,
                                  pictureHeight);
}

}  // namespace drusk
