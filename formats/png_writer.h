// PNG files through stb_image_write, for the checker's preview, the icons
// and what the tests saw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drusk {

// 0x00RRGGBB pixels (alpha ignored), rows top to bottom, as an 8-bit RGB
// PNG. False when the sizes do not fit the pixels or the file cannot be
// written.
bool writePng(const std::string& path, int32_t width, int32_t height,
              const std::vector<uint32_t>& pixels);

// Red, green, blue and alpha bytes per pixel, rows top to bottom, as an
// 8-bit RGBA PNG. False when the sizes do not fit the bytes or the file
// cannot be written.
bool writeRgbaPng(const std::string& path, int32_t width, int32_t height,
                  const std::vector<uint8_t>& rgba);

}  // namespace drusk
