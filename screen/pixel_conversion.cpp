/*
 * Turns bitmap rows, in whatever layout a header describes, into 32-bit colour words.
 * settlePixelFormat derives each channel's shift and scaling from its mask and picks a row kind,
 * and convertRow follows that kind. The common 24- and 32-bit layouts have direct paths, and
 * 24-bit rows use byte shuffles on x86 processors with SSSE3.
 */
#include "screen/pixel_conversion.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DRUSK_X86 1
#endif

namespace drusk {

Channel channelFor(uint32_t mask) {
    Channel c;
    // The ctz and clz builtins are undefined for 0, so an absent channel keeps the default
    // Channel.
    if (mask == 0) return c;
    uint32_t low = static_cast<uint32_t>(__builtin_ctz(mask));
    uint32_t high = 31 - static_cast<uint32_t>(__builtin_clz(mask));
    // For mask 0xF800, low is 11 and high is 15, so width is 5. That gives shift 11, mask 0x1F,
    // left 3 and right 2.
    uint32_t width = high - low + 1;
    c.shift = low;
    c.mask = mask >> low;
    if (width > 8) {
        // drop counts the bits beyond eight.
        c.drop = width - 8;
    } else {
        c.left = 8 - width;
        // From 4 bits on, the top bits repeat into the low end, so a full
        // channel value becomes 0xFF.
        if (width >= 4) c.right = 2 * width - 8;
    }
    return c;
}

namespace {

bool isStandardColourMasks(const uint32_t masks[4]) {
    // Only red, green and blue are compared; callers look at the alpha mask themselves.
    return masks[0] == 0x00FF0000 && masks[1] == 0x0000FF00 && masks[2] == 0x000000FF;
}

Colour maskedColour(uint32_t pixel, const PixelFormat& f, uint32_t alpha) {
    // alpha is passed in, so 16- and 24-bit pixels take 0xFF while 32-bit ones take their own
    // channel.
    return alpha << 24 | channelValue(pixel, f.red) << 16 | channelValue(pixel, f.green) << 8 |
           channelValue(pixel, f.blue);
}

// 24-bit rows in the usual byte order, scalar: four pixels from three
// little-endian words at a time.
void convertBgr24(const uint8_t* src, uint32_t* dst, int64_t count) {
    int64_t x = 0;
    for (; x + 4 <= count; x += 4, src += 12) {
        uint32_t w0 = readLe32(src), w1 = readLe32(src + 4), w2 = readLe32(src + 8);
        // Each four-pixel group spans three words. The shifts reassemble pixels 1 to 3 across the
        // word boundaries.
        dst[x] = opaqueBlack | w0;
        dst[x + 1] = opaqueBlack | w0 >> 24 | w1 << 8;
        dst[x + 2] = opaqueBlack | w1 >> 16 | w2 << 16;
        dst[x + 3] = opaqueBlack | w2 >> 8;
    }
    // The last zero to three pixels are read byte by byte, so nothing past the row is touched.
    for (; x < count; ++x, src += 3)
        dst[x] = opaqueBlack | src[0] | src[1] << 8 | src[2] << 16;
}

#ifdef DRUSK_X86
// The same with byte shuffles: sixteen pixels from exactly 48 bytes, so
// nothing past the row is read.
__attribute__((target("ssse3"))) void convertBgr24Shuffled(const uint8_t* src, uint32_t* dst,
                                                           int64_t count) {
    // Spreads each 3-byte pixel into its own 4-byte lane; -1 zeroes the lane's top byte.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(opaqueBlack));
    int64_t x = 0;
    for (; x + 16 <= count; x += 16, src += 48) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        __m128i p0 = _mm_shuffle_epi8(a, spread);
        // Bytes 12 to 15 of a followed by bytes 0 to 11 of b: the group starts on pixel 4's first
        // byte. The next shuffle starts at byte 24 and the last at byte 36.
        __m128i p1 = _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread);
        __m128i p2 = _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread);
        __m128i p3 = _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread);
        auto* out = reinterpret_cast<__m128i*>(dst + x);
        _mm_storeu_si128(out, _mm_or_si128(p0, opaque));
        _mm_storeu_si128(out + 1, _mm_or_si128(p1, opaque));
        _mm_storeu_si128(out + 2, _mm_or_si128(p2, opaque));
        _mm_storeu_si128(out + 3, _mm_or_si128(p3, opaque));
    }
    // Fewer than 16 pixels are left, and they go through the scalar path.
    convertBgr24(src, dst + x, count - x);
}

// The processor is asked once, while the program's statics are set up.
const bool haveShuffles = __builtin_cpu_supports("ssse3");
#endif

}  // namespace

void settlePixelFormat(PixelFormat& format, const uint32_t masks[4]) {
    format.red = channelFor(masks[0]);
    format.green = channelFor(masks[1]);
    format.blue = channelFor(masks[2]);
    format.alpha = channelFor(masks[3]);
    switch (format.bits) {
        case 1:
            format.kind = RowKind::Palette1;
            break;
        case 4:
            format.kind = RowKind::Palette4;
            break;
        case 8:
            format.kind = RowKind::Palette8;
            break;
        case 16:
            format.kind = RowKind::Masked16;
            break;
        case 24:
            // Non-standard 24-bit masks pull each channel out by its mask.
            format.kind = isStandardColourMasks(masks) ? RowKind::Bgr24 : RowKind::Masked24;
            break;
        // Reached for 32 bits and any depth not listed above.
        default:
            if (isStandardColourMasks(masks) && masks[3] == 0xFF000000) {
                format.kind = RowKind::Bgra32;
            } else if (isStandardColourMasks(masks) && masks[3] == 0) {
                format.kind = RowKind::Bgrx32;
            } else {
                format.kind = RowKind::Masked32;
            }
            break;
    }
}

void convertRow(const uint8_t* src, uint32_t* dst, int64_t count, const PixelFormat& f) {
    switch (f.kind) {
        case RowKind::Palette1:
            for (int64_t x = 0; x < count; ++x)
                dst[x] = f.palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case RowKind::Palette4:
            for (int64_t x = 0; x < count; ++x)
                dst[x] = f.palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
            break;
        case RowKind::Palette8:
            for (int64_t x = 0; x < count; ++x)
                dst[x] = f.palette[src[x]];
            break;
        case RowKind::Bgr24:
#ifdef DRUSK_X86
            if (haveShuffles) {
                convertBgr24Shuffled(src, dst, count);
                break;
            }
#endif
            convertBgr24(src, dst, count);
            break;
        case RowKind::Bgra32:
            std::memcpy(dst, src, static_cast<size_t>(count) * 4);
            break;
        case RowKind::Bgrx32:
            for (int64_t x = 0; x < count; ++x)
                dst[x] = readLe32(src + 4 * x) & 0x00FFFFFFu;
            break;
        case RowKind::Masked16:
            for (int64_t x = 0; x < count; ++x)
                dst[x] = maskedColour(readLe16(src + 2 * x), f, 0xFF);
            break;
        case RowKind::Masked24:
            for (int64_t x = 0; x < count; ++x) {
                const uint8_t* p = src + 3 * x;
                // The three bytes are assembled little-endian before the masks apply.
                dst[x] = maskedColour(p[0] | p[1] << 8 | p[2] << 16, f, 0xFF);
            }
            break;
        case RowKind::Masked32:
            for (int64_t x = 0; x < count; ++x) {
                uint32_t pixel = readLe32(src + 4 * x);
                dst[x] = maskedColour(pixel, f, channelValue(pixel, f.alpha));
            }
            break;
    }
}

}  // namespace drusk
