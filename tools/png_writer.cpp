/*
 * Saves pixel buffers as PNG files through stb_image_write, in one of two forms: packed 32-bit
 * pixels turned into 3-channel RGB, or ready-made 4-byte RGBA. Both first check that the buffer
 * length matches the stated dimensions.
 */
#include "tools/png_writer.h"

#include <stb_image_write.h>

namespace drusk {

namespace {

// True only when both dimensions are positive and the count equals width * height * perPixel,
// computed in size_t.
bool sizesFit(int32_t width, int32_t height, size_t count, size_t perPixel) {
    return width > 0 && height > 0 &&
           count == static_cast<size_t>(width) * static_cast<size_t>(height) * perPixel;
}

}  // namespace

bool writePng(const std::string& path, int32_t width, int32_t height,
              const std::vector<uint32_t>& pixels) {
    if (!sizesFit(width, height, pixels.size(), 1)) return false;
    // The top byte of each pixel is dropped; bits 16-23, 8-15 and 0-7 become the three channels,
    // so 0x80123456 gives 0x12, 0x34, 0x56.
    std::vector<uint8_t> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
    // Rows are packed tightly at width * 3 bytes; stbi_write_png returns 0 on failure.
    return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

bool writeRgbaPng(const std::string& path, int32_t width, int32_t height,
                  const std::vector<uint8_t>& rgba) {
    if (!sizesFit(width, height, rgba.size(), 4)) return false;
    return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

}  // namespace drusk
