// Where the picture goes: the desktop's full-screen rule and the page's.
#include "screen/picture_fit.h"

#include <gtest/gtest.h>

namespace drusk {
namespace {

struct FitCase {
    int32_t outputWidth;
    int32_t outputHeight;
    PictureRect desktop;
    PictureRect page;
    PictureRect filling;
};

void expectRect(const PictureRect& actual, const PictureRect& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
}

class PictureFitTest : public testing::TestWithParam<FitCase> {};

TEST_P(PictureFitTest, PlacesThe640By480Picture) {
    const FitCase& c = GetParam();
    SCOPED_TRACE(testing::Message() << c.outputWidth << "x" << c.outputHeight);
    expectRect(fitPicture(c.outputWidth, c.outputHeight, 640, 480), c.desktop);
    expectRect(fitPictureWhole(c.outputWidth, c.outputHeight, 640, 480), c.page);
    expectRect(fitPictureFilling(c.outputWidth, c.outputHeight, 640, 480), c.filling);
}

// Between once and twice the picture the desktop fills the output and the
// page keeps the picture's own pixels; from twice on both scale by whole
// numbers; below once both shrink to fit. The phone's page always fills.
INSTANTIATE_TEST_SUITE_P(
    Outputs, PictureFitTest,
    testing::Values(
        FitCase{640, 480, {0, 0, 640, 480}, {0, 0, 640, 480}, {0, 0, 640, 480}},
        FitCase{700, 700, {0, 87, 700, 525}, {30, 110, 640, 480}, {0, 87, 700, 525}},
        FitCase{1280, 720, {160, 0, 960, 720}, {320, 120, 640, 480}, {160, 0, 960, 720}},
        FitCase{1300, 1000, {10, 20, 1280, 960}, {10, 20, 1280, 960}, {0, 12, 1300, 975}},
        FitCase{2000, 1500, {40, 30, 1920, 1440}, {40, 30, 1920, 1440}, {0, 0, 2000, 1500}},
        FitCase{320, 400, {0, 80, 320, 240}, {0, 80, 320, 240}, {0, 80, 320, 240}},
        FitCase{600, 300, {100, 0, 400, 300}, {100, 0, 400, 300}, {100, 0, 400, 300}},
        FitCase{0, 480, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}));

}  // namespace
}  // namespace drusk
