#include "formats/png_writer.h"

#include <stb_image_write.h>

#include "formats/write_file.h"

namespace drusk {

namespace {

// Flat-coloured frames compress well at a low level; the highest levels
// cost several times the time for a few per cent.
constexpr int pngCompressionLevel = 3;
// One filter for every row ("sub": each pixel against its left neighbour)
// instead of trying all five on each row; on the checker's frames it also
// makes the smallest files of the single filters.
constexpr int pngRowFilter = 1;

bool sizesFit(int32_t width, int32_t height, size_t count, size_t perPixel) {
    return width > 0 && height > 0 &&
           count == static_cast<size_t>(width) * static_cast<size_t>(height) * perPixel;
}

void appendBytes(void* context, void* data, int size) {
    auto& out = *static_cast<std::vector<unsigned char>*>(context);
    const auto* bytes = static_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// Encoded in memory first, so that the file is written, and checked, in one
// place.
bool writeEncodedPng(const std::string& path, int32_t width, int32_t height, int channels,
                     const uint8_t* bytes) {
    stbi_write_png_compression_level = pngCompressionLevel;
    stbi_write_force_png_filter = pngRowFilter;
    std::vector<unsigned char> png;
    if (!stbi_write_png_to_func(appendBytes, &png, width, height, channels, bytes,
                                width * channels))
        return false;
    return writeWholeFile(path, png.data(), png.size()) == 0;
}

}  // namespace

bool writePng(const std::string& path, int32_t width, int32_t height,
              const std::vector<uint32_t>& pixels) {
    if (!sizesFit(width, height, pixels.size(), 1)) return false;
    std::vector<uint8_t> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
    return writeEncodedPng(path, width, height, 3, rgb.data());
}

bool writeRgbaPng(const std::string& path, int32_t width, int32_t height,
                  const std::vector<uint8_t>& rgba) {
    if (!sizesFit(width, height, rgba.size(), 4)) return false;
    return writeEncodedPng(path, width, height, 4, rgba.data());
}

}  // namespace drusk
