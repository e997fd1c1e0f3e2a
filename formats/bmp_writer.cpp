/*
 * Builds a BMP file in memory from a BmpPicture and a BmpFormat, then writes it out whole.
 * pictureFromColours turns 0xAARRGGBB colours into one of two forms: mask-packed pixel values
 * above 8 bits (packPixels, packChannel) or palette indices (indexColours). encodeBmp lays out the
 * file header, info header, colour table, optional masks, gap and pixel data, then patches the
 * file size and data offset into the file header once everything after them is known. Pixel bytes
 * come from format.pixelData verbatim, from encodeRunLength for the two run-length compressions,
 * or from putRow row by row. The optional override fields of BmpFormat let callers write headers
 * that disagree with the data, as tallSparseRunLength does.
 */
#include "formats/bmp_writer.h"

#include <unordered_map>

#include "formats/write_file.h"

namespace drusk {

namespace {

// Little-endian, low byte first; only the low 16 bits of v reach the output, so a negative width
// cast to uint32_t keeps its two's-complement low half.
void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Low half first, giving the four bytes in little-endian order.
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Overwrites four bytes in place, so at + 3 must already lie inside out; encodeBmp writes zero
// placeholders at offsets 2 and 10 before patching them.
void set32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Row-major index y * width + x, computed in 64 bits before the cast; an index past the end of
// values reads as 0, so a short values vector yields zero pixels.
uint32_t valueAt(const BmpPicture& picture, int64_t x, int64_t y) {
    size_t i = static_cast<size_t>(y * picture.width + x);
    return i < picture.values.size() ? picture.values[i] : 0;
}

// One uncompressed row, padded to four bytes.
void putRow(std::string& out, const BmpPicture& picture, int32_t y, uint16_t bits) {
    // Remembers where this row starts so the padding below counts only this row's bytes.
    size_t start = out.size();
    if (bits <= 8) {
        // Pixels packed from the most significant bit down; any bit count up
        // to 8, so that files with odd counts can be made too.
        uint32_t accumulator = 0;
        // Bits accumulate until a byte is full; with 4 bits, values 0xA then 0x3 give the byte
        // 0xA3.
        int filled = 0;
        for (int32_t x = 0; x < picture.width; ++x) {
            uint32_t v = valueAt(picture, x, y);
            for (int bit = bits - 1; bit >= 0; --bit) {
                accumulator = accumulator << 1 | ((v >> bit) & 1);
                if (++filled == 8) {
                    out.push_back(static_cast<char>(accumulator));
                    accumulator = 0;
                    filled = 0;
                }
            }
        }
        // A partial last byte is shifted so its pixels sit in the high bits: three 1-bit pixels 1,
        // 0, 1 give 0b101 << 5 = 0xA0.
        if (filled > 0) out.push_back(static_cast<char>(accumulator << (8 - filled)));
    } else {
        // Each pixel takes bits / 8 bytes, low byte first (integer division, so 12 bits gives one
        // byte); at 24 bits, 0x00112233 becomes 33 22 11.
        for (int32_t x = 0; x < picture.width; ++x) {
            uint32_t v = valueAt(picture, x, y);
            // Bit counts past 32 exist only in broken files: zeros beyond.
            for (int i = 0; i < bits / 8; ++i)
                out.push_back(i < 4 ? static_cast<char>((v >> (8 * i)) & 0xFF) : '\0');
        }
    }
    // Rows are padded to a multiple of four bytes: three pixels at 24 bits are 9 bytes, padded to
    // 12.
    while ((out.size() - start) % 4 != 0)
        out.push_back(0);
}

// Literal stretch of `count` indices, padded to two bytes.
void putLiteral(std::string& out, const std::vector<uint32_t>& row, size_t from, size_t count,
                bool fourBit) {
    // Absolute mode is the escape 0 followed by the count; the caller passes 3 to 255, because
    // counts 0, 1 and 2 after the escape mean end of line, end of picture and jump.
    out.push_back(0);
    out.push_back(static_cast<char>(count));
    size_t start = out.size();
    if (fourBit) {
        // Two indices per byte, the first in the high nibble; values 1, 2, 3 give 0x12 then 0x30.
        for (size_t i = 0; i < count; i += 2) {
            uint32_t high = row[from + i] & 15;
            uint32_t low = i + 1 < count ? row[from + i + 1] & 15 : 0;
            out.push_back(static_cast<char>(high << 4 | low));
        }
    } else {
        for (size_t i = 0; i < count; ++i)
            out.push_back(static_cast<char>(row[from + i]));
    }
    // Each literal ends on a two-byte boundary: three 8-bit indices get one zero byte, while three
    // 4-bit indices (two bytes) get none.
    if ((out.size() - start) % 2 != 0) out.push_back(0);
}

// Rows bottom first; a row is runs of equal values (two or more) and literal
// stretches of three or more values, then end of line.
std::string encodeRunLength(const BmpPicture& picture, bool fourBit) {
    std::string out;
    std::vector<uint32_t> row(static_cast<size_t>(picture.width));
    // Always bottom row first, whatever format.topDown says.
    for (int32_t y = picture.height - 1; y >= 0; --y) {
        // Values are cut to 4 or 8 bits first, so runs compare only the bits that get stored.
        for (int32_t x = 0; x < picture.width; ++x)
            row[static_cast<size_t>(x)] = valueAt(picture, x, y) & (fourBit ? 15 : 255);
        size_t x = 0;
        size_t n = row.size();
        while (x < n) {
            size_t run = 1;
            // A run is capped at 255 because its count is a single byte.
            while (x + run < n && run < 255 && row[x + run] == row[x])
                ++run;
            // A run of two or more, or a lone last pixel, is written as count and value; in 4-bit
            // mode the value fills both nibbles (5 becomes 0x55), so every pixel of the run
            // decodes alike.
            if (run >= 2 || x + 1 == n) {
                out.push_back(static_cast<char>(run));
                uint32_t v = row[x];
                out.push_back(static_cast<char>(fourBit ? (v << 4 | v) : v));
                x += run;
                continue;
            }
            // Gather values up to the next run of two.
            size_t end = x + 1;
            // The literal stops where a pair of equal values begins, at the row's end, or at 255;
            // for the row 1 2 3 4 4 it stops at index 3, giving literal 1 2 3 and then a run of
            // two 4s.
            while (end < n && end - x < 255 && !(end + 1 < n && row[end] == row[end + 1]))
                ++end;
            size_t count = end - x;
            // One or two values cannot use absolute mode, so each is written as a run of length
            // one.
            if (count >= 3) {
                putLiteral(out, row, x, count, fourBit);
            } else {
                for (size_t i = 0; i < count; ++i) {
                    out.push_back(1);
                    uint32_t v = row[x + i];
                    out.push_back(static_cast<char>(fourBit ? (v << 4 | v) : v));
                }
            }
            x = end;
        }
        // End of line: 0 0.
        out.push_back(0);
        out.push_back(0);
    }
    // End of picture: 0 1.
    out.push_back(0);
    out.push_back(1);
    return out;
}

// __builtin_ctz is undefined for zero in GCC and Clang, so an empty mask answers 0 instead.
int lowBit(uint32_t mask) {
    return mask ? __builtin_ctz(mask) : 0;
}

// Span from the lowest to the highest set bit, holes included: for 0x03E0, 32 - 22 - 5 = 5.
int maskWidth(uint32_t mask) {
    return mask ? 32 - __builtin_clz(mask) - __builtin_ctz(mask) : 0;
}

uint32_t packChannel(uint32_t value8, uint32_t mask) {
    int width = maskWidth(mask);
    if (width == 0) return 0;
    // Drops low bits, or shifts left past 8: 0xFF at width 5 gives 0x1F, and at width 10 it gives
    // 0x3FC with the new low bits zero.
    uint32_t v = width <= 8 ? value8 >> (8 - width) : value8 << (width - 8);
    // 0x1F shifted to bit 10 of 0x7C00 gives 0x7C00; the final & clips anything outside the mask.
    return (v << lowBit(mask)) & mask;
}

}  // namespace

void defaultMasks(uint16_t bitCount, uint32_t masks[4]) {
    // 16 bits is 5-5-5 with the top bit unused; every other count gets 8-8-8, plus alpha only at
    // 32.
    if (bitCount == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
        masks[3] = 0;
    } else {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
        masks[3] = bitCount == 32 ? 0xFF000000 : 0;
    }
}

std::vector<uint32_t> packPixels(const std::vector<uint32_t>& colours, const BmpFormat& format) {
    uint32_t masks[4];
    bool none = true;
    for (int i = 0; i < 4; ++i) {
        masks[i] = format.masks[i];
        none = none && masks[i] == 0;
    }
    // Defaults apply only when all four masks are zero; a channel whose mask is zero contributes
    // nothing.
    if (none) defaultMasks(format.bitCount, masks);
    std::vector<uint32_t> values;
    values.reserve(colours.size());
    for (uint32_t c : colours) {
        // Red comes from bits 16 to 23, green from 8 to 15, blue from 0 to 7 and alpha from the
        // top byte, matching masks 0 to 3.
        values.push_back(packChannel((c >> 16) & 0xFF, masks[0]) |
                         packChannel((c >> 8) & 0xFF, masks[1]) | packChannel(c & 0xFF, masks[2]) |
                         packChannel(c >> 24, masks[3]));
    }
    return values;
}

bool indexColours(const std::vector<uint32_t>& colours, size_t maxEntries,
                  std::vector<uint32_t>& indices, std::vector<uint32_t>& palette) {
    std::unordered_map<uint32_t, uint32_t> known;
    indices.clear();
    palette.clear();
    indices.reserve(colours.size());
    for (uint32_t c : colours) {
        // A new colour gets the next palette index; for a colour already seen, emplace returns its
        // existing index with added false.
        auto [it, added] = known.emplace(c, static_cast<uint32_t>(palette.size()));
        if (added) {
            // The check comes before the push, so the palette never exceeds maxEntries; on false,
            // indices and palette hold only the colours seen so far.
            if (palette.size() == maxEntries) return false;
            palette.push_back(c);
        }
        indices.push_back(it->second);
    }
    return true;
}

bool pictureFromColours(int32_t width, int32_t height, const std::vector<uint32_t>& colours,
                        const BmpFormat& format, BmpPicture& picture) {
    picture.width = width;
    picture.height = height;
    if (format.bitCount > 8) {
        picture.values = packPixels(colours, format);
        picture.palette.clear();
        return true;
    }
    // An indexed format allows 2^bitCount entries, so 4 bits allows 16.
    return indexColours(colours, size_t{1} << format.bitCount, picture.values, picture.palette);
}

bool bitFieldsInInfoHeader(uint32_t infoHeaderSize) {
    return infoHeaderSize == 52 || infoHeaderSize == 56 || infoHeaderSize >= 108;
}

std::string encodeBmp(const BmpPicture& picture, const BmpFormat& format) {
    const uint32_t s = format.infoHeaderSize;
    // A size of 12 selects the core header, with 16-bit sizes and 3-byte colour entries.
    const bool core = s == 12;
    std::string out;
    out.push_back(format.signature[0]);
    out.push_back(format.signature[1]);
    put32(out, 0);  // file size, filled in at the end
    // The two reserved 16-bit fields, as zeros.
    put32(out, 0);
    put32(out, 0);  // pixel-data offset, filled in below

    int32_t width = format.widthField.value_or(picture.width);
    int32_t height = format.heightField.value_or(picture.height);
    // Negation comes after the override, so heightField is taken before topDown.
    if (format.topDown) height = -height;

    // Indexed formats get a full table by default; above 8 bits there is none unless
    // colourTableEntries sets one.
    uint32_t tableEntries = format.bitCount <= 8 ? 1u << format.bitCount : 0;
    if (format.colourTableEntries) tableEntries = *format.colourTableEntries;

    std::string info;
    put32(info, s);
    if (core) {
        put16(info, static_cast<uint32_t>(width));
        put16(info, static_cast<uint32_t>(height));
        put16(info, format.planes);
        put16(info, format.bitCount);
    } else {
        put32(info, static_cast<uint32_t>(width));
        put32(info, static_cast<uint32_t>(height));
        put16(info, format.planes);
        put16(info, format.bitCount);
        put32(info, format.compression);
        put32(info, 0);  // image size
        // 2835 pixels per metre in each direction, about 72 dots per inch.
        put32(info, 2835);
        put32(info, 2835);
        put32(info, format.bitCount <= 8 ? tableEntries : 0);
        put32(info, 0);
        // The masks are always written; the resize below keeps them only when the header reaches
        // that far (40 bytes ends just before them, 52 keeps three, 56 keeps four).
        for (uint32_t m : format.masks)
            put32(info, m);
    }
    // For 124, 56 bytes are written and 68 zeros follow; for 16, only size, width, height, planes
    // and bit count remain.
    info.resize(s, '\0');  // cut, or pad the later fields with zeros
    out += info;

    // Entries are blue, green, red, then a zero byte unless core; alpha is dropped, and entries
    // past the palette are black.
    for (uint32_t i = 0; i < tableEntries; ++i) {
        uint32_t c = i < picture.palette.size() ? picture.palette[i] : 0;
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>((c >> 8) & 0xFF));
        out.push_back(static_cast<char>((c >> 16) & 0xFF));
        if (!core) out.push_back(0);
    }
    // Only the three colour masks go here, and only when the header's own fields do not carry
    // them.
    if (format.compression == BitFields && !bitFieldsInInfoHeader(s)) {
        for (int i = 0; i < 3; ++i)
            put32(out, format.masks[i]);
    }
    out.append(format.gapBeforePixels, '\0');

    uint32_t offset = static_cast<uint32_t>(out.size());
    if (format.zeroDataOffset) offset = 0;
    // Applied last, dataOffset wins over zeroDataOffset.
    if (format.dataOffset) offset = *format.dataOffset;
    set32(out, 10, offset);

    if (format.pixelData) {
        out += *format.pixelData;
    } else if (format.compression == RunLength8 || format.compression == RunLength4) {
        out += encodeRunLength(picture, format.compression == RunLength4);
    } else {
        // Uses picture.height rather than the header's height; without topDown the bottom row goes
        // first.
        for (int32_t i = 0; i < picture.height; ++i)
            putRow(out, picture, format.topDown ? i : picture.height - 1 - i, format.bitCount);
    }
    // The file size is known only after every byte has been appended.
    set32(out, 2, static_cast<uint32_t>(out.size()));
    return out;
}

void tallSparseRunLength(BmpPicture& picture, BmpFormat& format) {
    constexpr int32_t width = 640;
    constexpr int32_t heightField = 0x7FFFFFFF;
    // Escape, jump, 0 columns right, 255 rows up; then the end of the picture.
    const std::string jump("\0\2\0\xFF", 4);
    const std::string end("\0\1", 2);
    // Reset both, so no earlier field leaks into the crafted file.
    picture = BmpPicture{};
    picture.width = width;
    // values holds one row; the header's 0x7FFFFFFF height is never backed by pixels.
    picture.height = 1;  // only the header says how tall it is
    picture.values.assign(width, 0);
    // Opaque black in every entry.
    picture.palette.assign(256, 0xFF000000u);
    format = BmpFormat{};
    format.bitCount = 8;
    format.compression = RunLength8;
    format.heightField = heightField;
    std::string codes;
    codes.reserve(jump.size() * tallSparseJumps + end.size());
    for (int32_t i = 0; i < tallSparseJumps; ++i)
        codes += jump;
    // pixelData makes encodeBmp skip encodeRunLength, so the one-row values are never encoded.
    format.pixelData = codes + end;
}

bool writeBmpFile(const std::string& path, const BmpPicture& picture, const BmpFormat& format) {
    // Success is writeWholeFile returning 0; any other status becomes false.
    return writeWholeFile(path, encodeBmp(picture, format)) == 0;
}

}  // namespace drusk
