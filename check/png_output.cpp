// PNG files through stb_image_write (Debian's libstb), encoded in memory
// and written with every write checked, so that a full disk is noticed.
#include <stb_image_write.h>

#include <cerrno>
#include <cstdio>

#include "check/preview.h"

namespace drusk::check {

namespace {

// Flat-coloured frames compress well at a low level; the highest levels
// cost several times the time for a few per cent.
constexpr int pngCompressionLevel = 3;
// One filter for every row ("sub": each pixel against its left neighbour)
// instead of trying all five on each row; on the sample's frames it also
// makes the smallest files of the single filters.
constexpr int pngRowFilter = 1;

void appendBytes(void* context, void* data, int size) {
    auto& out = *static_cast<std::vector<unsigned char>*>(context);
    const auto* bytes = static_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

}  // namespace

bool writeWholeFile(const std::string& path, const void* bytes, size_t size) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool written = std::fwrite(bytes, 1, size, out) == size;
    written = std::fflush(out) == 0 && written;
    if (std::fclose(out) != 0) written = false;
    if (!written) {
        int why = errno;
        std::remove(path.c_str());
        errno = why;
    }
    return written;
}

bool writePng(const std::string& path, int32_t width, int32_t height,
              const std::vector<uint32_t>& pixels) {
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height)
        return false;
    std::vector<uint8_t> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
    stbi_write_png_compression_level = pngCompressionLevel;
    stbi_write_force_png_filter = pngRowFilter;
    std::vector<unsigned char> png;
    if (!stbi_write_png_to_func(appendBytes, &png, width, height, 3, rgb.data(), width * 3))
        return false;
    return writeWholeFile(path, png.data(), png.size());
}

}  // namespace drusk::check
