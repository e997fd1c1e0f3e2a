// Turning the pixel values of one bitmap row into the screen's 32-bit
// Colours: colour tables, bit-field masks and the common fixed layouts.
#pragma once

#include <cstdint>
#include <cstring>

#include "screen/screen.h"

namespace drusk {

inline uint16_t readLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t readLe32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;  // little-endian host
}

// Where a channel lies in a pixel value and how it widens to 8 bits.
struct Channel {
    uint32_t shift = 0;
    uint32_t mask = 0;  // the mask shifted down to bit 0
    uint32_t left = 0;
    uint32_t drop = 0;
    uint32_t right = 31;
};

Channel channelFor(uint32_t mask);

inline uint32_t channelValue(uint32_t pixel, const Channel& c) {
    uint32_t v = (pixel >> c.shift) & c.mask;
    return ((v << c.left) >> c.drop) | (v >> c.right);
}

enum class RowKind {
    Palette1,
    Palette4,
    Palette8,
    Bgr24,   // 24 bits in the usual byte order
    Bgra32,  // 32 bits in the screen's own layout
    Bgrx32,  // 32 bits, usual colour masks, no alpha mask
    Masked16,
    Masked24,
    Masked32,
};

inline constexpr Colour opaqueBlack = 0xFF000000u;

struct PixelFormat {
    uint32_t bits = 0;
    RowKind kind = RowKind::Palette8;
    Colour palette[256] = {};
    Channel red, green, blue, alpha;
};

// Red, green, blue and alpha masks: picks the row kind that converts them
// fastest and derives the channels.
void settlePixelFormat(PixelFormat& format, const uint32_t masks[4]);

// Converts the first `count` pixels of a file row into `destination`.
void convertRow(const uint8_t* source, uint32_t* destination, int64_t count,
                const PixelFormat& format);

}  // namespace drusk
