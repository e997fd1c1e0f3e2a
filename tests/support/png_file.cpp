/*
 * Decodes through stbi_load with four channels forced and repacks each RGBA byte quartet into
 * 0xAARRGGBB; when decoding fails, it returns an empty DecodedPng with width 0.
 */
#include "png_file.h"

#include <stb_image.h>

namespace drusk::testing {

DecodedPng readPngFile(const std::string& path) {
    DecodedPng png;
    int width = 0, height = 0, channels = 0;
    stbi_uc* rgba = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (!rgba) return png;
    png.width = width;
    png.height = height;
    // The cast to size_t comes before the multiply, so the product is not formed in int.
    png.pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < png.pixels.size(); ++i) {
        const stbi_uc* p = rgba + i * 4;
        // stb gives bytes in the order R, G, B, A; alpha goes to the top byte and blue to the
        // bottom.
        png.pixels[i] = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 |
                        static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
    stbi_image_free(rgba);
    return png;
}

}  // namespace drusk::testing
