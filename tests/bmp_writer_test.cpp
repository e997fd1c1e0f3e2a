/*
 * Checks encodeBmp's output byte for byte against hand-built BMP files. The cases cover the 40-
 * and 12-byte headers, 1-, 4-, 8-, 16- and 24-bit pixels, both row orders, run-length coding and
 * bit-field masks. pictureFromColours turns ARGB colours into a picture's values for a format, and
 * indexColours builds a palette. Expected bytes are written out little-endian, and pixel data is
 * often compared from just past the headers and palette.
 */
#include "formats/bmp_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drusk {
namespace {

// Each int becomes one byte, so expected files can be spelled out field by field.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// File size 70 is 14 + 40 + 2 rows of 8 bytes, where each row is 2 pixels of 3 bytes padded to a
// multiple of 4. Colour 0xFF010203 is written as 3, 2, 1.
TEST(BmpWriter, TwoByTwoTrueColourFileByteForByte) {
    BmpPicture picture;
    BmpFormat format;  // 40-byte header, 24 bits, bottom-up
    ASSERT_TRUE(pictureFromColours(2, 2, {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C}, format,
                                   picture));
    std::string expected =
        bytes({'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,    // file header
               40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,  // size, width, height, planes
               0, 0, 0, 0, 0, 0, 0, 0,                            // compression, image size
               0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
               // bottom row first, blue green red, padded to 8 bytes
               9, 8, 7, 0x0C, 0x0B, 0x0A, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0});
    EXPECT_EQ(encodeBmp(picture, format), expected);
}

// Ten 1-bit pixels pack most significant bit first, giving 1,0,0,0,0,0,0,1 = 0x81 and 1,0 = 0x80,
// then padding to 4 bytes. The core header's palette entries are 3 bytes each.
TEST(BmpWriter, CoreHeaderSmallPixelsAndTopDown) {
    BmpPicture picture;
    picture.width = 10;
    picture.height = 1;
    picture.values = {1, 0, 0, 0, 0, 0, 0, 1, 1, 0};
    picture.palette = {0xFF000000, 0xFFFFFFFF};
    BmpFormat format;
    format.infoHeaderSize = 12;
    format.bitCount = 1;
    format.topDown = true;
    std::string file = encodeBmp(picture, format);
    std::string expected =
        bytes({'B', 'M', 36, 0,    0,    0,    0,    0,    0, 0, 32, 0, 0, 0,  // 14 + 12 + 2 * 3
               12,  0,   0,  0,    10,   0,    0xFF, 0xFF, 1, 0, 1,  0,  // height -1 in 16 bits
               0,   0,   0,  0xFF, 0xFF, 0xFF, 0x81, 0x80, 0, 0});
    EXPECT_EQ(file, expected);
}

// Pixel data starts after 256 palette entries of 4 bytes. Each row ends in 0,0, and the picture
// ends in 0,1.
TEST(BmpWriter, RunLengthRowsBottomUpWithEndCodes) {
    BmpPicture picture;
    picture.width = 8;
    picture.height = 2;
    picture.values = {5, 5, 5, 1, 2, 3, 4, 4,  // top row
                      7, 7, 7, 7, 7, 7, 7, 7};
    BmpFormat format;
    format.bitCount = 8;
    format.compression = RunLength8;
    std::string file = encodeBmp(picture, format);
    std::string data = file.substr(14 + 40 + 1024);
    EXPECT_EQ(data, bytes({8, 7, 0, 0,                          // bottom row: one run, end of line
                           3, 5, 0, 3, 1, 2, 3, 0, 2, 4, 0, 0,  // run, padded literal, run
                           0, 1}));                             // end of picture
    // With 4 bits, 16 palette entries take 64 bytes. Two pixels share a byte, so eight 6s are 8,
    // 0x66, and the literal 1 to 5 is 0, 5, 0x12, 0x34, 0x50 padded to an even length.
    BmpFormat four = format;
    four.bitCount = 4;
    four.compression = RunLength4;
    picture.values = {1, 2, 3, 4, 5, 9, 9, 9, 6, 6, 6, 6, 6, 6, 6, 6};
    data = encodeBmp(picture, four).substr(14 + 40 + 64);
    EXPECT_EQ(data, bytes({8, 0x66, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 3, 0x99, 0, 0, 0, 1}));
}

// White becomes 0xFFFF under the 5-6-5 masks.
TEST(BmpWriter, BitFieldsAfterOrInsideTheHeader) {
    BmpPicture picture;
    BmpFormat format;
    format.bitCount = 16;
    format.compression = BitFields;
    format.masks[0] = 0xF800;
    format.masks[1] = 0x07E0;
    format.masks[2] = 0x001F;
    ASSERT_TRUE(pictureFromColours(1, 1, {0xFFFFFFFF}, format, picture));
    EXPECT_EQ(picture.values, std::vector<uint32_t>{0xFFFF});
    std::string after = encodeBmp(picture, format);
    EXPECT_EQ(after.substr(54, 12), bytes({0, 0xF8, 0, 0, 0xE0, 7, 0, 0, 0x1F, 0, 0, 0}));
    // With a 40-byte header, the 12 mask bytes follow it, so the pixels start at 54 + 12 with no
    // palette.
    EXPECT_EQ(after[10], 66);
    format.infoHeaderSize = 108;
    std::string inside = encodeBmp(picture, format);
    EXPECT_EQ(inside.substr(14 + 40, 12), after.substr(54, 12));
    // A 108-byte header holds the masks itself, so nothing is added after it.
    EXPECT_EQ(inside[10], 14 + 108);
}

TEST(BmpWriter, IndexingRefusesTooManyColours) {
    std::vector<uint32_t> indices, palette;
    // The palette is built in order of first appearance, and a fourth distinct colour exceeds the
    // limit of 3.
    EXPECT_TRUE(indexColours({3, 4, 3, 5}, 3, indices, palette));
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 0, 2}));
    EXPECT_EQ(palette, (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_FALSE(indexColours({3, 4, 5, 6}, 3, indices, palette));
}

TEST(BmpWriter, TallSparsePictureIsJumpsThenTheEnd) {
    BmpPicture picture;
    BmpFormat format;
    tallSparseRunLength(picture, format);
    std::string file = encodeBmp(picture, format);
    constexpr size_t pixelsAt = 14 + 40 + 256 * 4;
    constexpr size_t jumpBytes = 4 * size_t{tallSparseJumps};
    // Each jump is 4 bytes, and the final 2 bytes are the end-of-picture code.
    ASSERT_EQ(file.size(), pixelsAt + jumpBytes + 2);
    EXPECT_EQ(file.substr(10, 4), bytes({pixelsAt & 0xFF, pixelsAt >> 8, 0, 0}));
    // Width 640, height 2^31 - 1 (bottom-up), one plane, 8 bits, run-length.
    EXPECT_EQ(file.substr(18, 16),
              bytes({0x80, 2, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 8, 0, 1, 0, 0, 0}));
    std::string jumps;
    for (int32_t i = 0; i < tallSparseJumps; ++i)
        jumps += bytes({0, 2, 0, 255});
    EXPECT_TRUE(file.compare(pixelsAt, jumpBytes, jumps) == 0);
    EXPECT_EQ(file.substr(pixelsAt + jumpBytes), bytes({0, 1}));
}

}  // namespace
}  // namespace drusk
