/*
 * Encodes 0xAARRGGBB pixels as an 8-bit RGB PNG and reads PNG files back to the same packing. For
 * each row, filteredRows picks the PNG filter with the smallest total difference; encodePng
 * deflates all rows into one IDAT chunk between IHDR and IEND, each chunk carrying its length and
 * CRC. The alpha byte is dropped on writing. readPngFile uses stb_image to decode any PNG it
 * accepts as RGBA, then repacks each pixel with alpha in the top byte.
 */
#include "tests/png_file.h"

#include <stb_image.h>
#include <zlib.h>

#include <cstdlib>

#include "tools/write_file.h"

namespace drusk::testing {

namespace {

void appendBigEndian(std::string& out, uint32_t value) {
    // Most significant byte first, as PNG lengths and sizes require; 13 becomes 00 00 00 0D.
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(value >> shift & 0xFF);
}

void appendChunk(std::string& out, const char type[4], const std::string& data) {
    // The length counts only the data, not the four type bytes.
    appendBigEndian(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    // The CRC covers the type and data but not the length, per the PNG format.
    appendBigEndian(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                     static_cast<uInt>(body.size()))));
}

int paeth(int left, int up, int upLeft) {
    // Picks whichever neighbour lies closest to left + up - upLeft, with ties going to left, then
    // up. With left 10, up 20 and upLeft 15, the estimate is 15, the distances are 5, 5 and 0, and
    // upLeft is chosen.
    int estimate = left + up - upLeft;
    int toLeft = std::abs(estimate - left);
    int toUp = std::abs(estimate - up);
    int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return left;
    return toUp <= toUpLeft ? up : upLeft;
}

// Each row goes out with the filter that leaves the smallest differences,
// the usual rule of thumb: rendered pictures shrink to a fraction that way.
std::string filteredRows(int width, int height, const std::vector<uint32_t>& pixels) {
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    // previous starts as zeros, so the first row's up and upLeft predictions are 0, as PNG defines
    // above the image.
    std::vector<uint8_t> previous(rowBytes, 0), current(rowBytes);
    std::string out;
    out.reserve((rowBytes + 1) * height);
    std::string candidate(rowBytes, '\0');
    std::string best;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red from bits 16 to 23, green from 8 to 15, blue from 0 to 7; the top byte is
            // ignored.
            uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            current[x * 3] = p >> 16 & 0xFF;
            current[x * 3 + 1] = p >> 8 & 0xFF;
            current[x * 3 + 2] = p & 0xFF;
        }
        long bestCost = -1;
        uint8_t bestFilter = 0;
        for (uint8_t filter = 0; filter < 5; ++filter) {
            long cost = 0;
            for (size_t i = 0; i < rowBytes; ++i) {
                // The first pixel has no left neighbour; three bytes back is the same channel of
                // the previous pixel.
                int left = i >= 3 ? current[i - 3] : 0;
                int up = previous[i];
                int upLeft = i >= 3 ? previous[i - 3] : 0;
                int predicted = 0;
                switch (filter) {
                    case 1:
                        predicted = left;
                        break;
                    case 2:
                        predicted = up;
                        break;
                    case 3:
                        // Integer division floors, as the PNG average filter requires.
                        predicted = (left + up) / 2;
                        break;
                    case 4:
                        predicted = paeth(left, up, upLeft);
                        break;
                    default:
                        break;
                }
                // The difference wraps modulo 256, which is how a decoder undoes it.
                auto value = static_cast<uint8_t>(current[i] - predicted);
                candidate[i] = static_cast<char>(value);
                // Each byte counts as a signed distance from zero, so 250 costs 6, just like 6. A
                // strict less-than keeps the lower filter number on ties.
                cost += value < 128 ? value : 256 - value;
            }
            if (bestCost < 0 || cost < bestCost) {
                bestCost = cost;
                bestFilter = filter;
                best = candidate;
            }
        }
        out += static_cast<char>(bestFilter);
        out += best;
        // After the swap, current holds the old row, but every byte is overwritten before it is
        // next read.
        previous.swap(current);
    }
    return out;
}

}  // namespace

std::string encodePng(int width, int height, const std::vector<uint32_t>& pixels) {
    // Returns an empty string for a non-positive size or for a pixel count other than width ×
    // height.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height)
        return {};
    std::string raw = filteredRows(width, height, pixels);
    // compressBound gives the worst-case output size, so one compress2 call suffices. packedSize
    // then shrinks to the bytes actually written.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return {};
    packed.resize(packedSize);

    std::string header;
    appendBigEndian(header, static_cast<uint32_t>(width));
    appendBigEndian(header, static_cast<uint32_t>(height));
    header += '\x08';                // bits per sample
    header += '\x02';                // RGB
    header += std::string(3, '\0');  // deflate, adaptive filters, not interlaced

    std::string png = "\x89PNG\r\n\x1A\n";
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", "");
    return png;
}

int writePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels) {
    std::string png = encodePng(width, height, pixels);
    // 3 means the pixels could not be encoded; otherwise the result is writeWholeFile's.
    if (png.empty()) return 3;
    return writeWholeFile(path, png);
}

DecodedPng readPngFile(const std::string& path) {
    DecodedPng png;
    int width = 0, height = 0, channels = 0;
    // Asking for 4 channels makes stb_image convert grey, palette and RGB files to RGBA. channels
    // receives the file's own count, which is not used.
    stbi_uc* rgba = stbi_load(path.c_str(), &width, &height, &channels, 4);
    // On a failed decode the DecodedPng is returned as constructed.
    if (!rgba) return png;
    png.width = width;
    png.height = height;
    png.pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < png.pixels.size(); ++i) {
        const stbi_uc* p = rgba + i * 4;
        png.pixels[i] = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 |
                        static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
    // Freed only after every pixel has been copied out.
    stbi_image_free(rgba);
    return png;
}

}  // namespace drusk::testing
