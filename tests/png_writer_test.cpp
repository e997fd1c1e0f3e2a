// The shared PNG writer's files, read back by a decoder of their own.
#include "formats/png_writer.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <zlib.h>

#include "png_file.h"
#include "temp_dir.h"

namespace drusk::testing {
namespace {

// Reads the four bytes at the offset as one big-endian number, the byte order PNG uses for chunk
// lengths and checksums; for example the bytes 00 00 00 0D give 13. The caller keeps at + 4 within
// the string.
uint32_t bigEndian(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// A named test picture: its sizes and a function that gives the 0x00RRGGBB pixel at each column
// and row.
struct Case {
    const char* name;
    int width;
    int height;
    uint32_t (*pixel)(int x, int y);
};

const Case cases[] = {
    {"one pixel", 1, 1, [](int, int) { return 0x00123456u; }},
    {"odd sizes", 3, 5,
     [](int x, int y) { return static_cast<uint32_t>(x * 0x550000 + y * 0x33); }},
    // Flat runs, ramps and noise: rows that suit different filters.
    {"a screen", 640, 480,
     [](int x, int y) {
         // The top 100 rows are flat grey, rows 100 to 299 are ramps in all three channels, and
         // the rest is hashed noise.
         if (y < 100) return 0x00202020u;
         if (y < 300)
             return static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x + y) & 0xFF));
         uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
         // The mask clears the top byte, as the 0x00RRGGBB pixels need.
         return (h ^ h >> 13) * 0x5bd1e995u & 0x00FFFFFF;
     }},
};

// The file the shared writer makes of the pixels, or "" when it refuses.
std::string encodePng(int width, int height, const std::vector<uint32_t>& pixels) {
    TempDir dir;
    std::string path = dir.path() + "/picture.png";
    // A false result from writePng gives the empty string, which the tests read as a refusal.
    if (!writePng(path, width, height, pixels)) return {};
    return readFile(path);
}

TEST(PngFile, DecodesToTheSamePixels) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> pixels;
        // The pixels are stored row by row, so the pixel at (x, y) sits at index y * width + x,
        // the order encodePng expects.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                pixels.push_back(c.pixel(x, y));
        std::string png = encodePng(c.width, c.height, pixels);
        ASSERT_FALSE(png.empty());

        int width = 0, height = 0, channels = 0;
        // Asking for three channels makes the decoder hand back RGB bytes, while channels still
        // reports what the file itself holds, so the check below confirms that the file is RGB.
        unsigned char* decoded =
            stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                  static_cast<int>(png.size()), &width, &height, &channels, 3);
        ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(channels, 3);
        // Counting the mismatches gives one failure line even for the 640 by 480 picture, instead
        // of one line per pixel.
        int wrong = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            // Joins each decoded R, G, B triple back into 0x00RRGGBB so it can be compared with
            // the source pixel.
            uint32_t got = static_cast<uint32_t>(decoded[i * 3]) << 16 |
                           static_cast<uint32_t>(decoded[i * 3 + 1]) << 8 | decoded[i * 3 + 2];
            wrong += got != pixels[i];
        }
        stbi_image_free(decoded);
        EXPECT_EQ(wrong, 0);
    }
}

// Viewers refuse a file whose chunk checksums are wrong; the decoder above
// does not look at them.
TEST(PngFile, ChunksCarryTheirChecksums) {
    std::string png = encodePng(2, 2, {1, 2, 3, 4});
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n"));
    std::vector<std::string> types;
    size_t at = 8;
    // Each chunk takes 12 bytes plus its data: a 4-byte length, a 4-byte type, the data and a
    // 4-byte CRC. The loop stops once fewer than 12 bytes remain.
    while (at + 12 <= png.size()) {
        uint32_t length = bigEndian(png, at);
        ASSERT_LE(at + 12 + length, png.size());
        // The CRC covers the type and the data but not the length, so the body starts 4 bytes in
        // and runs 4 + length bytes.
        std::string body = png.substr(at + 4, 4 + length);
        EXPECT_EQ(
            bigEndian(png, at + 8 + length),
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())))
            << body.substr(0, 4);
        types.push_back(body.substr(0, 4));
        at += 12 + length;
    }
    // Ending exactly at the file's size shows that no bytes trail the last chunk.
    EXPECT_EQ(at, png.size());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(PngFile, RefusesSizesThatDoNotFitThePixels) {
    // Three pixels for a 2 by 2 picture are refused, and so is a 0 by 0 picture.
    EXPECT_TRUE(encodePng(2, 2, {1, 2, 3}).empty());
    EXPECT_TRUE(encodePng(0, 0, {}).empty());
    TempDir dir;
    EXPECT_FALSE(writePng(dir.path() + "/bad.png", 2, 1, {1}));
    EXPECT_FALSE(writePng(dir.path() + "/missing/dir/a.png", 1, 1, {1}));
    EXPECT_TRUE(writePng(dir.path() + "/a.png", 1, 1, {1}));
    EXPECT_EQ(readFile(dir.path() + "/a.png"), encodePng(1, 1, {1}));
    // The RGBA writer takes four bytes per pixel, so three bytes for one pixel are refused.
    EXPECT_FALSE(writeRgbaPng(dir.path() + "/bad.png", 1, 1, {1, 2, 3}));
}

TEST(PngFile, RgbaKeepsEveryChannel) {
    TempDir dir;
    const std::vector<uint8_t> rgba = {0x12, 0x34, 0x56, 0x00, 0xFF, 0x80, 0x01, 0x7F,
                                       0x00, 0x00, 0x00, 0xFF, 0xAB, 0xCD, 0xEF, 0x80};
    ASSERT_TRUE(writeRgbaPng(dir.path() + "/icon.png", 2, 2, rgba));
    DecodedPng png = readPngFile(dir.path() + "/icon.png");
    ASSERT_EQ(png.width, 2);
    ASSERT_EQ(png.height, 2);
    // Each group of R, G, B, A bytes comes back as 0xAARRGGBB: 12 34 56 00 gives 0x00123456, so an
    // alpha of 0 is kept along with the colour.
    EXPECT_EQ(png.pixels, (std::vector<uint32_t>{0x00123456, 0x7FFF8001, 0xFF000000, 0x80ABCDEF}));
}

}  // namespace
}  // namespace drusk::testing
