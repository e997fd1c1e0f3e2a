// PNG files as the tests read them back: decoded by stb_image, a decoder
// apart from the writer (formats/png_writer.h) that made them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drusk::testing {

// A PNG file as an independent decoder reads it: 0xAARRGGBB pixels, rows
// top to bottom; width 0 when it cannot be read.
struct DecodedPng {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};
DecodedPng readPngFile(const std::string& path);

}  // namespace drusk::testing
