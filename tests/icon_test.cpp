// The game's icon: drawn crisp at each size of the desktop's icon theme,
// and the very same pixels in the files the build installs and in the
// program's own window icon.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "png_file.h"
#include "screen/window_icon.h"
#include "tools/icon/icon_art.h"

namespace drusk {
namespace {

using icon::drawIcon;
using icon::drawMaskableIcon;
using icon::IconPicture;
using icon::snapToPixel;

constexpr uint32_t alphaMask = 0xFF000000;

std::vector<int> themeSizes() {
    std::vector<int> sizes;
    std::istringstream list(DRUSK_ICON_SIZES);
    std::string size;
    while (std::getline(list, size, ','))
        sizes.push_back(std::stoi(size));
    return sizes;
}

class IconAtEachSize : public ::testing::TestWithParam<int> {};

TEST_P(IconAtEachSize, InstalledFileHoldsTheDrawing) {
    int size = GetParam();
    std::string name = std::to_string(size) + "x" + std::to_string(size);
    testing::DecodedPng png =
        testing::readPngFile(DRUSK_ICON_THEME_DIR "/" + name + "/apps/drusk.png");
    ASSERT_EQ(png.width, size);
    ASSERT_EQ(png.height, size);
    EXPECT_EQ(png.pixels, drawIcon(size).pixels);
}

TEST_P(IconAtEachSize, OpaqueTileWithSeeThroughCorners) {
    int size = GetParam();
    IconPicture icon = drawIcon(size);
    ASSERT_EQ(icon.size, size);
    for (int corner : {0, size - 1}) {
        EXPECT_EQ(icon.at(corner, 0) & alphaMask, 0u);
        EXPECT_EQ(icon.at(corner, size - 1) & alphaMask, 0u);
    }
    // Only the rounded corners let anything through.
    int seeThrough = 0;
    for (uint32_t pixel : icon.pixels)
        seeThrough += (pixel & alphaMask) != alphaMask;
    EXPECT_GT(seeThrough, 0);
    EXPECT_LE(seeThrough, size * size / 16);
    EXPECT_EQ(icon.at(size / 2, 0) & alphaMask, alphaMask);
    EXPECT_EQ(icon.at(0, size / 2) & alphaMask, alphaMask);
}

// A row through the tower above its door: sky, then the tower's lit side,
// stone, joints and shadowed side, then sky again. A blurred edge would
// add blends of sky and stone to those colours.
TEST_P(IconAtEachSize, TowerEdgesFallOnPixels) {
    int size = GetParam();
    IconPicture icon = drawIcon(size);
    int row = snapToPixel(7.1, size);
    uint32_t sky = icon.at(0, row);
    int left = 0;
    while (left < size && icon.at(left, row) == sky)
        ++left;
    int right = size;
    while (right > left && icon.at(right - 1, row) == sky)
        --right;
    ASSERT_LT(left, right);
    EXPECT_EQ(left, size - right) << "the tower stands in the middle";
    std::set<uint32_t> colours;
    for (int x = 0; x < size; ++x)
        colours.insert(icon.at(x, row));
    EXPECT_LE(colours.size(), 5u) << "sky, lit side, stone, joints, shadowed side";
    // The top of the outer battlements, a horizontal edge: sky right above.
    uint32_t litSide = icon.at(left, row);
    int top = row;
    while (top > 0 && icon.at(left, top - 1) == litSide)
        --top;
    ASSERT_GT(top, 0);
    EXPECT_EQ(icon.at(left, top - 1), icon.at(0, top - 1)) << "sky above the battlements";
}

INSTANTIATE_TEST_SUITE_P(Theme, IconAtEachSize, ::testing::ValuesIn(themeSizes()));

// The sizes the web page's home-screen icon comes in.
class MaskableIconAtSize : public ::testing::TestWithParam<int> {};

// A launcher may cut away all but the safe circle: the icon is opaque to
// its edges, and everything drawn on the sky and the ground (tower, moon,
// stars) lies inside that circle, each row's sky carried on to both edges.
TEST_P(MaskableIconAtSize, OpaqueWithTheDrawingInsideTheSafeCircle) {
    int size = GetParam();
    IconPicture icon = drawMaskableIcon(size);
    ASSERT_EQ(icon.size, size);
    double middle = size / 2.0;
    int drawn = 0;
    for (int y = 0; y < size; ++y) {
        uint32_t background = icon.at(0, y);
        EXPECT_EQ(icon.at(size - 1, y), background) << "row " << y;
        for (int x = 0; x < size; ++x) {
            uint32_t pixel = icon.at(x, y);
            ASSERT_EQ(pixel & alphaMask, alphaMask) << "at " << x << "," << y;
            if (pixel == background) continue;
            ++drawn;
            EXPECT_LE(std::hypot(x + 0.5 - middle, y + 0.5 - middle), icon::maskSafeRadius * size)
                << "at " << x << "," << y;
        }
    }
    EXPECT_GT(drawn, size * size / 8) << "the tower is there";
}

INSTANTIATE_TEST_SUITE_P(WebPage, MaskableIconAtSize, ::testing::Values(192, 512));

TEST(WindowIcon, IsTheSameDrawing) {
    IconPicture icon = drawIcon(windowIconSize);
    std::vector<uint32_t> compiledIn(windowIconPixels,
                                     windowIconPixels + windowIconSize * windowIconSize);
    EXPECT_EQ(compiledIn, icon.pixels);
}

}  // namespace
}  // namespace drusk
