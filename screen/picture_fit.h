// Where the picture goes inside a window or display of another size.
#pragma once

#include <cstdint>

namespace drusk {

struct PictureRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// The picture scaled as large as the output allows with its aspect kept and
// centred; the scale is a whole number whenever at least 2 fits, so every
// picture pixel becomes the same square of output pixels. The desktop's
// full-screen rule.
PictureRect fitPicture(int32_t outputWidth, int32_t outputHeight, int32_t pictureWidth,
                       int32_t pictureHeight);

// The picture scaled by the largest whole number that fits, 1 included, and
// centred; only an output smaller than the picture shrinks it to fit, aspect
// kept. The page's rule: a page is resized freely, and the picture stays
// sharp at every size that holds it.
PictureRect fitPictureWhole(int32_t outputWidth, int32_t outputHeight, int32_t pictureWidth,
                            int32_t pictureHeight);

// The picture as large as the output allows, aspect kept, centred, at any
// scale: the page's rule on a phone, whose few CSS pixels hold the picture
// only once and whose dense display keeps any scale sharp enough.
PictureRect fitPictureFilling(int32_t outputWidth, int32_t outputHeight, int32_t pictureWidth,
                              int32_t pictureHeight);

}  // namespace drusk
