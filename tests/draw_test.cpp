/*
 * Checks the drawing layer on a screen held in memory. The checks cover the alpha blend rule, the
 * filling of boxes with corners, rounding and clipping, the 8×8 font table, text drawn and clipped
 * at every edge, and the console that printLine writes cell by cell, wrapping and scrolling. Most
 * tests fill the screen and then call clearMarks before drawing, so that markedSpan reports only
 * the rows the call under test touched. lockCount returning to 0 shows every lock taken while
 * drawing was released.
 */
#include "screen/draw.h"

#include <gtest/gtest.h>

#include <string>

#include "console_capture.h"
#include "game_screen.h"
#include "screen/console.h"
#include "screen/font.h"
#include "screen/image.h"
#include "screen_fixture.h"
#include "textin/program.h"

namespace drusk {
namespace {

using DrawTest = testing::ScreenTest;

// Alpha is masked off because only the colour channels of a blend are compared.
uint32_t rgb(uint32_t pixel) {
    return pixel & 0x00FFFFFF;
}

// For example, 0xC8000000 over white has a = 200, so each channel is (255 × 56 + 0 × 200) / 256 =
// 55.78, which rounds down to 55 = 0x37. Likewise 0xFE white over black gives 255 × 254 / 256 =
// 253 = 0xFD.
TEST(AlphaRule, KnownAnswers) {
    struct Case {
        uint32_t colour, old, expectedRgb;
    };
    const Case cases[] = {
        {0xC8000000, 0xFFFFFFFF, 0x373737},  // panel over white
        {0x80000000, 0xFF808080, 0x404040},
        {0x80000000, 0xFFFFFFFF, 0x7F7F7F},
        {0x80000000, 0xFF7F7F7F, 0x3F3F3F},  // the same box twice
        {0x800000FF, 0xFFFFFFFF, 0x7F7FFF},
        {0x8CFFFF00, 0xFF000000, 0x8B8B00},
        {0xC8000000, 0xFF123456, 0x030B12},
        {0x00ABCDEF, 0xFF123456, 0x123456},  // alpha 0 changes nothing
        {0xFEFFFFFF, 0xFF000000, 0xFDFDFD},  // never quite reaches the colour
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rgb(blendPixel(c.old, c.colour)), c.expectedRgb)
            << std::hex << c.colour << " over " << c.old;
    }
}

// For example, a = 3, c = 5 and old = 7 give (7 × 253 + 5 × 3) / 256 = 1786 / 256, which is 6.
TEST(AlphaRule, MatchesTheRoundedDownWeightedSumForEveryValue) {
    // new = floor((old * (256 - a) + c * a) / 256), channel by channel.
    for (uint32_t a = 0; a < 255; a += 3) {
        for (uint32_t c = 0; c < 256; c += 5) {
            for (uint32_t old = 0; old < 256; old += 7) {
                uint32_t expected = (old * (256 - a) + c * a) / 256;
                // Red and blue carry c while green carries 255 − c, so a channel taken from the
                // wrong place, or mixed with another, would not match.
                uint32_t colour = a << 24 | c << 16 | (255 - c) << 8 | c;
                uint32_t pixel = 0xFF000000u | old << 16 | (255 - old) << 8 | old;
                uint32_t result = blendPixel(pixel, colour);
                ASSERT_EQ((result >> 16) & 0xFF, expected);
                ASSERT_EQ(result & 0xFF, expected);
                ASSERT_EQ((result >> 8) & 0xFF, ((255 - old) * (256 - a) + (255 - c) * a) / 256);
            }
        }
    }
}

// Box corners are inclusive: rows 400 to 479 are blended, and every row above stays white.
TEST_F(DrawTest, PanelOverWhiteBlendsOnlyItsRows) {
    fillScreen(0xFFFFFFFF);
    clearMarks();
    fillBox(0, 400, 639, 479, 0xC8000000);
    for (int32_t y = 0; y < 480; ++y) {
        for (int32_t x = 0; x < 640; ++x) {
            ASSERT_EQ(rgb(pixel(x, y)), y < 400 ? 0xFFFFFFu : 0x373737u) << x << "," << y;
        }
    }
    EXPECT_EQ(markedSpan(), std::make_pair(400, 479));
    EXPECT_EQ(screen().lockCount, 0);
}

TEST_F(DrawTest, SameBoxTwiceOverWhite) {
    fillScreen(0xFFFFFFFF);
    fillBox(10, 10, 20, 20, 0x80000000);
    EXPECT_EQ(rgb(pixel(15, 15)), 0x7F7F7Fu);
    // The second pass blends over the first: 127 × 128 / 256 = 63.5, which rounds down to 0x3F.
    fillBox(10, 10, 20, 20, 0x80000000);
    EXPECT_EQ(rgb(pixel(15, 15)), 0x3F3F3Fu);
}

TEST_F(DrawTest, OpaqueColourIsStoredWithItsAlpha) {
    fillScreen(0xFF000000);
    fillBox(1, 1, 1, 1, 0xFF123456);
    EXPECT_EQ(pixel(1, 1), 0xFF123456u);
}

// Reopened without alphaPrimitives, colours are written as given, alpha included, even alpha 0.
// Pixel (10, 8) lies in the glyph of "A" drawn at x 8, as (7, 405) does for "A" at x 5.
TEST_F(DrawTest, WithoutAlphaPrimitivesEveryColourIsStored) {
    closeScreen();
    ASSERT_EQ(openMemoryScreen(gameScreenWidth, gameScreenHeight, screenDepth, gameScreenPages,
                               fullScreen),
              0);
    fillScreen(0xFFFFFFFF);
    fillBox(0, 0, 3, 3, 0x80123456);
    EXPECT_EQ(pixel(2, 2), 0x80123456u);
    drawText(8, 8, "A", 0x00ABCDEF);
    EXPECT_EQ(pixel(10, 8), 0x00ABCDEFu);
}

// Swapped corners are put in order, and anything off the 640×480 screen is clipped. Even ±1e30
// clamps to the screen edges. In the last case, 2.5 rounds to 3, 4.4 to 4 and 0.5 to 1. Yet
// 0.49999997f must round to 0, although adding 0.5 to it in float arithmetic gives exactly 1.
TEST_F(DrawTest, BoxCornersAndClipping) {
    struct Case {
        float x1, y1, x2, y2;
        int32_t left, top, right, bottom;  // filled area; left > right: none
    };
    const Case cases[] = {
        {5, 5, 13, 13, 5, 5, 13, 13},      // 81 pixels
        {13, 13, 5, 5, 5, 5, 13, 13},      // corners swapped
        {-5, -5, 3, 3, 0, 0, 3, 3},        // 16 pixels
        {700, 0, 800, 10, 1, 0, 0, -1},    // nothing
        {10, 10, 10, 20, 10, 10, 10, 20},  // a column of 11
        {630, 470, 900, 900, 630, 470, 639, 479},
        {-1e30f, -1e30f, 1e30f, 1e30f, 0, 0, 639, 479},
        {0, -3, 639, -1, 1, 0, 0, -1},  // wholly above
        {2.5f, 0.49999997f, 4.4f, 0.5f, 3, 0, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        fillScreen(0xFF000000);
        clearMarks();
        fillBox(c.x1, c.y1, c.x2, c.y2, 0xFFFFFFFF);
        for (int32_t y = 0; y < 480; ++y) {
            for (int32_t x = 0; x < 640; ++x) {
                bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                ASSERT_EQ(pixel(x, y), inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
            }
        }
        // An empty fill leaves the marked span at (-1, -1).
        if (c.left <= c.right) {
            EXPECT_EQ(markedSpan(), std::make_pair(c.top, c.bottom));
        } else {
            EXPECT_EQ(markedSpan(), std::make_pair(-1, -1));
        }
        EXPECT_EQ(screen().lockCount, 0);
    }
}

// The table is indexed [code][row], and bit 0x80 of a row byte is the leftmost column. Besides the
// sampled glyphs, exactly three of the 256 must be wholly blank.
TEST(Font, TellingGlyphs) {
    struct Case {
        uint8_t code;
        uint8_t rows[8];
    };
    const Case cases[] = {
        {0x00, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0x01, {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}},
        {0x20, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0x21, {0x30, 0x78, 0x78, 0x78, 0x30, 0x00, 0x30, 0x00}},
        {0x30, {0x7C, 0xC6, 0xCE, 0xDE, 0xF6, 0xE6, 0x7C, 0x00}},
        {0x41, {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}},
        {0x61, {0x00, 0x00, 0x78, 0x0C, 0x7C, 0xCC, 0x76, 0x00}},
        {0x67, {0x00, 0x00, 0x76, 0xCC, 0xCC, 0x7C, 0x0C, 0xF8}},
        {0x80, {0x78, 0xCC, 0xC0, 0xCC, 0x78, 0x18, 0x0C, 0x78}},
        {0xB0, {0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88}},
        {0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0xFF, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(screenFont[c.code][r], c.rows[r]) << std::hex << int(c.code) << " row " << r;
    }
    int blank = 0;
    for (int code = 0; code < 256; ++code) {
        bool empty = true;
        for (int r = 0; r < 8; ++r)
            empty = empty && screenFont[code][r] == 0;
        blank += empty;
    }
    EXPECT_EQ(blank, 3) << "only NUL, space and no-break space are blank";
}

// Pixels set by drawing text in white over black, as a set of (x, y).
std::vector<std::pair<int32_t, int32_t>> whitePixels() {
    // Both this scan and expectedPixels go row by row, then column by column, so the vectors
    // compare equal only when the pixel sets match in the same order.
    std::vector<std::pair<int32_t, int32_t>> set;
    Screen& s = *currentScreen();
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x)
            if (screenRow(s, 0, y)[x] == 0xFFFFFFFFu) set.emplace_back(x, y);
    return set;
}

// Where the glyphs of text at (px, py) land when nothing is clipped.
std::vector<std::pair<int32_t, int32_t>> expectedPixels(int32_t px, int32_t py,
                                                        const std::string& text) {
    std::vector<std::pair<int32_t, int32_t>> set;
    for (int32_t y = 0; y < 480; ++y) {
        for (int32_t x = 0; x < 640; ++x) {
            // The negative case needs its own guard because integer division truncates toward
            // zero. An offset of −4 would otherwise give byte 0 instead of none.
            int64_t k = (x - px) >= 0 ? (x - px) / 8 : -1;
            int32_t r = y - py;
            if (k < 0 || k >= static_cast<int64_t>(text.size()) || r < 0 || r > 7) continue;
            int i = (x - px) % 8;
            if (screenFont[static_cast<uint8_t>(text[k])][r] & (0x80 >> i)) set.emplace_back(x, y);
        }
    }
    return set;
}

// Eight glyph rows, from 405 to 412, are marked. Black at 6 and 9 with white at 7 and 8 pins the
// exact column offset.
TEST_F(DrawTest, LetterAAtItsPlace) {
    fillScreen(0xFF000000);
    clearMarks();
    EXPECT_EQ(drawText(5, 405, "A", 0xFFFFFFFF), 0);
    EXPECT_EQ(pixel(7, 405), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(8, 405), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(6, 405), 0xFF000000u);
    EXPECT_EQ(pixel(9, 405), 0xFF000000u);
    for (int32_t x = 5; x <= 10; ++x)
        EXPECT_EQ(pixel(x, 409), 0xFFFFFFFFu) << x;
    EXPECT_EQ(pixel(11, 409), 0xFF000000u);
    EXPECT_EQ(whitePixels(), expectedPixels(5, 405, "A"));
    EXPECT_EQ(markedSpan(), std::make_pair(405, 412));
    EXPECT_EQ(screen().lockCount, 0);
}

// eighty alternates 0xDB on even bytes with 'W' on odd ones. Drawn from x 5, it runs to 645, so
// its right end is clipped at 639. A line at y −5 marks rows 0 to 2, its glyph rows 5 to 7. At x
// −16, "AB" ends at x −1 and marks nothing.
TEST_F(DrawTest, TextClipsAtEveryEdge) {
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    std::string eighty;
    for (int i = 0; i < 80; ++i)
        eighty += static_cast<char>(0xDB - (i % 2) * (0xDB - 'W'));

    struct Case {
        const char* name;
        float x, y;
        std::string text;
        int32_t firstMarked, lastMarked;
    };
    const Case cases[] = {
        {"80-byte line at x 5", 5, 100, eighty, 100, 107},
        {"line at y 477", 0, 477, "Hello", 477, 479},
        {"line at x -4", -4, 20, "AB", 20, 27},
        {"line at y -5", 3, -5, "gg", 0, 2},
        {"every byte a glyph", -300, 200, all, 200, 207},
        {"far right", 640, 0, "A", -1, -1},
        {"far left", -16, 0, "AB", -1, -1},
        {"below", 0, 480, "A", -1, -1},
        {"above", 0, -8, "A", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillScreen(0xFF000000);
        clearMarks();
        EXPECT_EQ(drawText(c.x, c.y, c.text, 0xFFFFFFFF), 0);
        // The expected pixels come from the same roundCoord the drawing uses.
        EXPECT_EQ(whitePixels(), expectedPixels(roundCoord(c.x), roundCoord(c.y), c.text));
        EXPECT_EQ(markedSpan(), std::make_pair(c.firstMarked, c.lastMarked));
        EXPECT_EQ(screen().lockCount, 0);
    }
}

// The last byte starts at 5 + 79 × 8 = 637, so only columns 637 to 639 fit. The Font test shows
// 0xDB's rows as 0xFF, so those three columns are white.
TEST_F(DrawTest, LastOfEightyBytesShowsItsFirstThreeColumns) {
    fillScreen(0xFF000000);
    std::string line(79, ' ');
    line += '\xDB';
    drawText(5, 50, line, 0xFFFFFFFF);
    for (int32_t x = 630; x < 640; ++x)
        EXPECT_EQ(pixel(x, 50), x >= 637 ? 0xFFFFFFFFu : 0xFF000000u) << x;
}

// Starting at −4 clips off glyph columns 0 to 3, so glyph columns 4 to 7 land on x 0 to 3.
TEST_F(DrawTest, LineAtMinusFourShowsGlyphColumnsFourToSeven) {
    fillScreen(0xFF000000);
    drawText(-4, 0, "\xDB", 0xFFFFFFFF);
    for (int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(pixel(x, 0), x < 4 ? 0xFFFFFFFFu : 0xFF000000u) << x;
}

// Every byte takes 8 columns, line feed included, and draws its own glyph rather than breaking the
// line. NUL and space are blank, so row 3 of the first two cells stays black.
TEST_F(DrawTest, BlankAndControlBytesTakeACell) {
    fillScreen(0xFF000000);
    drawText(0, 0, std::string("\0 \n\xDB", 4), 0xFFFFFFFF);
    for (int32_t x = 0; x < 16; ++x)
        EXPECT_EQ(pixel(x, 3), 0xFF000000u) << x;
    EXPECT_EQ(whitePixels(), expectedPixels(0, 0, std::string("\0 \n\xDB", 4)));
    EXPECT_EQ(pixel(24, 0), 0xFFFFFFFFu) << "the fourth byte starts at column 24";
    EXPECT_NE(screenFont[0x0A][0] | screenFont[0x0A][3], 0) << "line feed has a glyph";
}

// Only set glyph pixels blend; pixel 8 lies in the next cell and stays white.
TEST_F(DrawTest, TranslucentTextBlendsOnlyGlyphPixels) {
    fillScreen(0xFFFFFFFF);
    drawText(0, 0, "\xDB", 0x80000000);
    EXPECT_EQ(rgb(pixel(0, 0)), 0x7F7F7Fu);
    EXPECT_EQ(pixel(8, 0), 0xFFFFFFFFu);
}

// With no screen open, fillBox and drawText draw nothing, and drawText still returns 0. The game
// memory screen is opened again before the test ends.
TEST_F(DrawTest, NothingWithoutAScreenOrText) {
    fillScreen(0xFF000000);
    clearMarks();
    EXPECT_EQ(drawText(0, 0, "", 0xFFFFFFFF), 0);
    EXPECT_EQ(markedSpan(), std::make_pair(-1, -1));
    closeScreen();
    fillBox(0, 0, 10, 10, 0xFFFFFFFF);
    EXPECT_EQ(drawText(0, 0, "A", 0xFFFFFFFF), 0);
    ASSERT_EQ(openGameMemoryScreen(), 0);
}

// What a console cell shows: the glyph in opaque white on opaque black.
void expectCell(int32_t column, int32_t row, uint8_t byte) {
    Screen& s = *currentScreen();
    for (int r = 0; r < 8; ++r) {
        for (int i = 0; i < 8; ++i) {
            uint32_t expected = (screenFont[byte][r] & (0x80 >> i)) ? 0xFFFFFFFFu : 0xFF000000u;
            ASSERT_EQ(screenRow(s, 0, row * 8 + r)[column * 8 + i], expected)
                << "cell " << column << "," << row << " pixel " << i << "," << r;
        }
    }
}

// The console draws opaque white on opaque black whatever the background. Past the text, the green
// stays. Each printLine takes the next row: the first marks 0 to 7, the second 8 to 15, leaving
// the cursor at row 2, column 0.
TEST_F(DrawTest, PrintLineDrawsConsoleTextRowByRow) {
    fillScreen(0xFF00FF00);
    clearMarks();
    printLine("img/3_2_w.bmp not found!");
    std::string first = "img/3_2_w.bmp not found!";
    for (size_t k = 0; k < first.size(); ++k)
        expectCell(static_cast<int32_t>(k), 0, static_cast<uint8_t>(first[k]));
    EXPECT_EQ(pixel(static_cast<int32_t>(first.size()) * 8, 0), 0xFF00FF00u)
        << "cells after the text are untouched";
    EXPECT_EQ(markedSpan(), std::make_pair(0, 7));
    EXPECT_EQ(screen().lockCount, 0);

    clearMarks();
    printLine("ab");
    expectCell(0, 1, 'a');
    expectCell(1, 1, 'b');
    EXPECT_EQ(markedSpan(), std::make_pair(8, 15));
    EXPECT_EQ(screen().textRow, 2);
    EXPECT_EQ(screen().textColumn, 0);
}

// 85 bytes wrap at 80 columns, so the 'y' at index 80 opens row 1 and the line uses two rows. Rows
// 2 to 59 then fill the 480-pixel screen, and the next line scrolls it all up one row. Old row 1
// becomes row 0, and "last" takes row 59 with the rest of that row blank. The whole screen, 0 to
// 479, is marked.
TEST_F(DrawTest, ConsoleWrapsLongLinesAndScrollsAtTheBottom) {
    std::string longLine(85, 'x');
    longLine[80] = 'y';
    printLine(longLine);
    expectCell(79, 0, 'x');
    expectCell(0, 1, 'y');
    EXPECT_EQ(screen().textRow, 2);
    for (int i = 2; i < 60; ++i)
        printLine(std::string(1, static_cast<char>('0' + i % 10)));
    expectCell(0, 59, '0' + 59 % 10);
    clearMarks();
    printLine("last");
    // Everything moved up one row; the new line is at the bottom.
    expectCell(0, 0, 'y');
    expectCell(0, 58, '0' + 59 % 10);
    expectCell(0, 59, 'l');
    expectCell(4, 59, ' ');
    EXPECT_EQ(markedSpan(), std::make_pair(0, 479));
}

// With no screen open, printLine writes to standard output, ending the line with CR LF. A reopened
// screen starts its console at row 0 and echoes nothing to standard output.
TEST_F(DrawTest, ConsoleBelongsToTheOpenScreenOnly) {
    closeScreen();
    ::testing::internal::CaptureStdout();
    printLine("to standard output");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              testing::capturedAs("to standard output\r\n"));
    ASSERT_EQ(openGameMemoryScreen(), 0);
    EXPECT_EQ(screen().textRow, 0);
    ::testing::internal::CaptureStdout();
    printLine("on screen");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    expectCell(0, 0, 'o');
}

}  // namespace
}  // namespace drusk
