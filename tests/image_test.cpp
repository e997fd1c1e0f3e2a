/*
 * Checks the image layer against an open screen: how roundCoord rounds, when createImage refuses,
 * how a new image is laid out (a 32-byte header, then rows padded to 16 bytes and filled with
 * maskColour), and how putImage draws in Transparent and Copy modes. Each put is checked in three
 * ways: the screen is read back through pixel(), the rows it marked are read through markedSpan()
 * after clearMarks(), and screen().lockCount shows the lock is left as it was found.
 */
#include "screen/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "game_screen.h"
#include "screen_fixture.h"

namespace drusk {
namespace {

// Puts createImage's raw pointer into an ImagePtr; a refused creation gives a null ImagePtr, which
// callers check with ASSERT_NE before they use it.
ImagePtr makeImage(int32_t width, int32_t height) {
    return ImagePtr(createImage(width, height));
}

using ImageTest = testing::ScreenTest;

// Halves round away from zero (2.5 to 3, -2.5 to -3), but the largest float below 0.5 must give 0,
// which floor(v + 0.5) done in float would round up to 1. Far-off values are held at plus or minus
// 1 << 30.
TEST(RoundCoord, HalvesGoAwayFromZero) {
    struct Case {
        float v;
        int32_t expected;
    };
    const Case cases[] = {
        {0.5f, 1},
        {-0.5f, -1},
        {2.5f, 3},
        {-2.5f, -3},
        {0.49999997f, 0},
        {-0.49999997f, 0},
        {0.0f, 0},
        {-0.0f, 0},
        {639.0f, 639},
        {-10.0f, -10},
        {1.4999999f, 1},
        {1e30f, 1 << 30},
        {-1e30f, -(1 << 30)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundCoord(c.v), c.expected) << c.v;
}

// A plain TEST, so no screen is open at first; the screen it opens is closed before it ends.
TEST(CreateImage, NeedsAScreenAndAPositiveSize) {
    EXPECT_EQ(createImage(10, 10), nullptr) << "no screen open";
    ASSERT_EQ(openGameMemoryScreen(), 0);
    EXPECT_EQ(createImage(0, 10), nullptr);
    EXPECT_EQ(createImage(10, -1), nullptr);
    closeScreen();
}

TEST_F(ImageTest, NewImageIsAlignedAndMaskFilledIncludingPadding) {
    for (int32_t width : {1, 3, 4, 5, 640}) {
        ImagePtr image = makeImage(width, 3);
        ASSERT_NE(image, nullptr);
        const ImageHeader& h = image->header;
        EXPECT_EQ(h.type, 7u);
        EXPECT_EQ(h.bytesPerPixel, 4);
        EXPECT_EQ(h.width, static_cast<uint32_t>(width));
        EXPECT_EQ(h.height, 3u);
        // Pitch is width * 4 rounded up to a multiple of 16: width 5 gives 20 bytes, so 32; width
        // 1 gives 16; width 640 gives 2560 with no padding.
        EXPECT_EQ(h.pitch, (static_cast<uint32_t>(width) * 4 + 15) / 16 * 16);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(image.get()) % 16, 0u);
        for (uint32_t y = 0; y < 3; ++y) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(imageRow(image.get(), y)) % 16, 0u);
            EXPECT_EQ(reinterpret_cast<uint8_t*>(imageRow(image.get(), y)),
                      reinterpret_cast<uint8_t*>(image.get()) + 32 + y * h.pitch);
            // Runs to pitch / 4 rather than width, so the padding words are checked too: width 5
            // has 8 words a row, 3 of them padding.
            for (uint32_t x = 0; x < h.pitch / 4; ++x)
                ASSERT_EQ(imageRow(image.get(), y)[x], maskColour) << x << "," << y;
        }
    }
    EXPECT_EQ(makeImage(640, 480)->header.pitch, 2560u);
}

// A new image is all mask colour, so Transparent leaves the screen alone and Copy paints it
// 0xFFFF00FF.
TEST_F(ImageTest, NewImageTransparentChangesNothingAndCopyMakesMagenta) {
    ImagePtr image = makeImage(640, 480);
    fillScreen(0xFF123456);
    clearMarks();
    EXPECT_EQ(putImage(0, 0, image.get(), Transparent), 0);
    for (int32_t y = 0; y < 480; y += 7)
        for (int32_t x = 0; x < 640; x += 3)
            ASSERT_EQ(pixel(x, y), 0xFF123456u);
    EXPECT_EQ(putImage(0, 0, image.get(), Copy), 0);
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x)
            ASSERT_EQ(pixel(x, y), 0xFFFF00FFu);
    // clearMarks ran once before both puts, so this span is the union of what each put marked.
    EXPECT_EQ(markedSpan(), std::make_pair(0, 479));
    EXPECT_EQ(screen().lockCount, 0);
}

// Transparent skips a source pixel whose colour bits are 0xFF00FF, whatever its alpha, and writes
// any other with alpha cleared (0x80FFFFFF lands as 0x00FFFFFF). Copy writes the source word as it
// is, alpha included.
TEST_F(ImageTest, TransparentMaskRuleAndCopyCarriesAlpha) {
    struct Case {
        uint32_t source;
        uint32_t transparentResult;  // over 0xFF000000
        uint32_t copyResult;
    };
    const Case cases[] = {
        {0xFFFF00FF, 0xFF000000, 0xFFFF00FF},  // mask colour, any alpha
        {0x00FF00FF, 0xFF000000, 0x00FF00FF}, {0x12FF00FF, 0xFF000000, 0x12FF00FF},
        {0xFFFF00FE, 0x00FF00FE, 0xFFFF00FE},  // one off: written, alpha 0
        {0x00123456, 0x00123456, 0x00123456},  // Copy carries alpha 0
        {0x80FFFFFF, 0x00FFFFFF, 0x80FFFFFF},
    };
    ImagePtr image = makeImage(1, 1);
    for (const Case& c : cases) {
        imageRow(image.get(), 0)[0] = c.source;
        pixel(3, 4) = 0xFF000000;
        putImage(3, 4, image.get(), Transparent);
        EXPECT_EQ(pixel(3, 4), c.transparentResult) << std::hex << c.source;
        pixel(3, 4) = 0xFF000000;
        putImage(3, 4, image.get(), Copy);
        EXPECT_EQ(pixel(3, 4), c.copyResult) << std::hex << c.source;
    }
}

// Source pixel (x, y) of the test picture.
uint32_t sourceValue(uint32_t x, uint32_t y) {
    // Puts y from bit 12 up and x in the low bits, so every pixel of a 640 by 480 picture is
    // distinct and a misplaced copy shows: (10, 2) gives 0xFF00200A.
    return 0xFF000000u | y << 12 | x;
}

TEST_F(ImageTest, ClippingPlacesTheVisiblePart) {
    ImagePtr image = makeImage(640, 480);
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x)
            imageRow(image.get(), y)[x] = sourceValue(x, y);

    struct Case {
        float x, y;
        int32_t left, top, right, bottom;  // screen area covered, inclusive; left > right: none
        int32_t sourceX, sourceY;          // source pixel at (left, top)
    };
    // Positions are rounded as roundCoord does: at -0.5 the image starts at column -1, so source
    // column 1 lands on screen column 0 and source column 639 on 638.
    const Case cases[] = {
        {600, 450, 600, 450, 639, 479, 0, 0},  // bottom-right corner: 40 by 30
        {-10, 0, 0, 0, 629, 479, 10, 0},       // columns 10..639 to 0..629
        {0, -20, 0, 0, 639, 459, 0, 20},       //
        {0.5f, 0, 1, 0, 639, 479, 0, 0},       // rounds to 1
        {-0.5f, 0, 0, 0, 638, 479, 1, 0},      // rounds to -1
        {640, 0, 1, 0, 0, -1, 0, 0},           // wholly right: nothing
        {-640, 0, 1, 0, 0, -1, 0, 0},          // wholly left: nothing
        {0, 480, 1, 0, 0, -1, 0, 0},           // wholly below
        {0, -480, 1, 0, 0, -1, 0, 0},          // wholly above
        {1e30f, -1e30f, 1, 0, 0, -1, 0, 0},    // far away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "at " << c.x << ", " << c.y);
        fillScreen(0xFF000001);
        clearMarks();
        EXPECT_EQ(putImage(c.x, c.y, image.get(), Copy), 0);
        for (int32_t y = 0; y < 480; ++y) {
            for (int32_t x = 0; x < 640; ++x) {
                bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                // Maps a covered screen pixel back to the source: for the case at (600, 450),
                // screen (610, 455) must hold source (10, 5).
                uint32_t expected = inside
                                        ? sourceValue(static_cast<uint32_t>(x - c.left + c.sourceX),
                                                      static_cast<uint32_t>(y - c.top + c.sourceY))
                                        : 0xFF000001u;
                ASSERT_EQ(pixel(x, y), expected) << x << "," << y;
            }
        }
        // Only a put that drew marks rows, exactly its top to bottom; after clearMarks, an empty
        // span reads (-1, -1).
        if (c.left <= c.right) {
            EXPECT_EQ(markedSpan(), std::make_pair(c.top, c.bottom));
        } else {
            EXPECT_EQ(markedSpan(), std::make_pair(-1, -1));
        }
        EXPECT_EQ(screen().lockCount, 0);
    }
}

// Placed at (-10, -10), the 20 by 20 image loses its first 10 rows and columns. Source (15, 15)
// lands on (5, 5) with alpha cleared. Screen (0, 0) takes source (10, 10), which is still mask
// colour, so the black stays.
TEST_F(ImageTest, TransparentClipsLikeCopy) {
    ImagePtr image = makeImage(20, 20);
    imageRow(image.get(), 15)[15] = 0xFF010203;
    imageRow(image.get(), 0)[0] = 0xFF040506;
    fillScreen(0xFF000000);
    putImage(-10, -10, image.get(), Transparent);
    EXPECT_EQ(pixel(5, 5), 0x00010203u);
    EXPECT_EQ(pixel(0, 0), 0xFF000000u);
}

// Each refusal returns 1 and leaves the screen and the marks untouched: a null image, 2 bytes per
// pixel, a mode outside PutMode, and no screen at all.
TEST_F(ImageTest, RefusedPutsDrawNothing) {
    fillScreen(0xFF000000);
    clearMarks();
    EXPECT_EQ(putImage(0, 0, nullptr, Copy), 1);
    ImagePtr image = makeImage(4, 4);
    image->header.bytesPerPixel = 2;
    EXPECT_EQ(putImage(0, 0, image.get(), Copy), 1);
    image->header.bytesPerPixel = 4;
    EXPECT_EQ(putImage(0, 0, image.get(), static_cast<PutMode>(7)), 1);
    EXPECT_EQ(pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(markedSpan(), std::make_pair(-1, -1));
    closeScreen();
    EXPECT_EQ(putImage(0, 0, image.get(), Copy), 1) << "no screen open";
    // Opens the screen again so the test leaves one open, as it found it.
    ASSERT_EQ(openGameMemoryScreen(), 0);
}

// While the game holds the lock, putImage still marks its rows (100 to 107 for an 8-row image) but
// leaves the count at the game's single lock; unlockScreen then brings it to 0.
TEST_F(ImageTest, PutInsideTheGamesLockOnlyCounts) {
    ImagePtr image = makeImage(8, 8);
    lockScreen();
    clearMarks();
    putImage(0, 100, image.get(), Copy);
    EXPECT_EQ(screen().lockCount, 1);
    EXPECT_EQ(markedSpan(), std::make_pair(100, 107));
    unlockScreen(-1, -1);
    EXPECT_EQ(screen().lockCount, 0);
}

}  // namespace
}  // namespace drusk
