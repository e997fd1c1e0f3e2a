#include "screen/bitmap_rows.h"

#include <algorithm>

#include "screen/image.h"

namespace drusk {

namespace {

uint32_t* destinationRow(const Destination& d, int64_t y) {
    return reinterpret_cast<uint32_t*>(d.pixels + static_cast<size_t>(y) * d.pitch);
}

// Fills the pixels of a fresh destination that the data does not write.
// Rows are counted in file order, and the data writes them in that order
// and each row left to right, so everything before the data's position
// that was not written must be filled: one cursor follows the data.
class MaskFiller {
  public:
    MaskFiller(const Destination& d, const BitmapLayout& layout)
        : d_(d), topDown_(layout.topDown), pictureHeight_(layout.height) {
        firstRow_ = topDown_ ? 0 : pictureHeight_ - d.height;
        endRow_ = firstRow_ + d.height;
        row_ = firstRow_;
    }

    // The data writes columns from..to-1 of file row `row`.
    void wrote(int64_t row, int64_t from, int64_t to) {
        if (!d_.fillUnreached) return;
        advanceTo(row, from);
        if (row == row_) column_ = std::max(column_, to);
    }

    // The data ended: fill everything it did not reach.
    void finish() {
        if (!d_.fillUnreached) return;
        advanceTo(endRow_, 0);
        for (int64_t y = d_.height; y < d_.imageHeight; ++y)
            fillSpan(destinationRow(d_, y), 0, d_.rowPixels);
    }

  private:
    // Everything before column `column` of file row `row`.
    void advanceTo(int64_t row, int64_t column) {
        if (row < firstRow_) return;
        if (row >= endRow_) {
            row = endRow_;
            column = 0;
        }
        // Rows wholly passed over; at most the destination's height of them.
        for (; row_ < row; ++row_, column_ = 0)
            fillSpan(rowOf(row_), column_, d_.rowPixels);
        if (row_ < endRow_ && column > column_) {
            int64_t stop = std::min(column, d_.rowPixels);
            fillSpan(rowOf(row_), column_, stop);
            column_ = stop;
        }
    }
    uint32_t* rowOf(int64_t fileRow) const {
        return destinationRow(d_, topDown_ ? fileRow : pictureHeight_ - 1 - fileRow);
    }
    static void fillSpan(uint32_t* row, int64_t from, int64_t to) {
        if (from < to) std::fill(row + from, row + to, maskColour);
    }

    const Destination& d_;
    bool topDown_;
    int64_t pictureHeight_;
    int64_t firstRow_ = 0;  // file rows in the destination
    int64_t endRow_ = 0;
    int64_t row_ = 0;  // the cursor: all before it is written or filled
    int64_t column_ = 0;
};

LoadResult readUncompressed(FileReader& r, const BitmapLayout& layout, const Destination& d,
                            MaskFiller& filler) {
    const uint32_t bits = layout.format.bits;
    uint64_t pixelBytes = (static_cast<uint64_t>(layout.width) * bits + 7) / 8;
    uint64_t rowBytes = (static_cast<uint64_t>(layout.width) * bits + 31) / 32 * 4;
    // 1- and 4-bit rows need only their pixel bytes; the others the whole
    // padded row. Only the bytes of the columns the destination takes are
    // read, so the buffer follows the destination, not the width a header
    // claims; the file's size answers for the rest of the row.
    uint64_t need = bits <= 4 ? pixelBytes : rowBytes;
    size_t read = static_cast<size_t>((static_cast<uint64_t>(d.width) * bits + 7) / 8);
    if (read > r.capacity) growBuffer(r, read);

    uint64_t rowStart = layout.dataOffset;
    int64_t dropped = layout.height - d.height;
    int64_t firstFileRow = 0;
    if (!layout.topDown && dropped > 0) {
        // The file's first rows lie below the destination: step over them,
        // provided the file really holds them.
        if (!fileHolds(r, rowStart, static_cast<uint64_t>(dropped) + 1, rowBytes, need)) {
            return BadFile;
        }
        rowStart += static_cast<uint64_t>(dropped) * rowBytes;
        firstFileRow = dropped;
    }
    for (int64_t i = 0; i < d.height; ++i) {
        if (!fileHolds(r, rowStart, 1, rowBytes, need)) return BadFile;
        seek(r, rowStart);
        if (!fill(r, read)) return BadFile;
        int64_t y = layout.topDown ? i : d.height - 1 - i;
        filler.wrote(firstFileRow + i, 0, d.width);
        if (d.pixels) convertRow(current(r), destinationRow(d, y), d.width, layout.format);
        rowStart += rowBytes;
    }
    if (layout.topDown && dropped > 0) {
        // Rows below the destination are dropped, but a file that does not
        // hold them is still cut off.
        if (!fileHolds(r, rowStart, static_cast<uint64_t>(dropped), rowBytes, need)) {
            return BadFile;
        }
    }
    return Ok;
}

// Makes `need` bytes of codes available; false when the file ends first.
bool haveCodes(FileReader& r, size_t need) {
    return buffered(r) >= need || fill(r, need);
}

// Run-length data: runs of one value, end of line, end of picture, a jump
// right and up, and literal stretches padded to two bytes. Rows are stored
// bottom row first. Pixels the data skips keep what they had. Runs and
// literal stretches that reach past the row's end are cut there: writers
// encode whole padded rows.
template <bool fourBit>
LoadResult readRunLength(FileReader& r, const BitmapLayout& layout, const Destination& d,
                         MaskFiller& filler) {
    const PixelFormat& f = layout.format;
    const int64_t width = layout.width;
    const int64_t height = layout.height;
    int64_t row = 0;  // counted in file order, from the bottom
    int64_t x = 0;
    // The destination row of `row`, or null when it lies outside or no
    // pixel is written.
    auto rowPixels = [&]() -> uint32_t* {
        int64_t y = height - 1 - row;
        return d.pixels && y >= 0 && y < d.height ? destinationRow(d, y) : nullptr;
    };
    uint32_t* pixels = rowPixels();
    seek(r, layout.dataOffset);
    for (;;) {
        if (!haveCodes(r, 2)) return BadFile;
        const uint8_t* code = current(r);
        uint32_t count = code[0];
        uint32_t value = code[1];
        r.begin += 2;
        if (count > 0) {
            if (row >= height) return BadFile;
            int64_t end = std::min<int64_t>(x + count, width);
            if (pixels) {
                int64_t stop = std::min(end, d.width);
                filler.wrote(row, x, stop);
                if constexpr (fourBit) {
                    Colour pair[2] = {f.palette[value >> 4], f.palette[value & 15]};
                    for (int64_t i = x; i < stop; ++i)
                        pixels[i] = pair[(i - x) & 1];
                } else {
                    std::fill(pixels + std::min(x, stop), pixels + stop, f.palette[value]);
                }
            }
            x = end;
        } else if (value == 0) {
            if (row >= height) return BadFile;
            ++row;
            x = 0;
            pixels = rowPixels();
        } else if (value == 1) {
            return Ok;
        } else if (value == 2) {
            if (!haveCodes(r, 2)) return BadFile;
            x += current(r)[0];
            row += current(r)[1];
            r.begin += 2;
            if (x > width || row > height) return BadFile;
            pixels = rowPixels();
        } else {
            size_t bytes = fourBit ? (value + 1) / 2 : value;
            if (row >= height) return BadFile;
            if (!haveCodes(r, bytes)) return BadFile;
            const uint8_t* literal = current(r);
            int64_t end = std::min<int64_t>(x + value, width);
            if (pixels) {
                int64_t stop = std::min(end, d.width);
                filler.wrote(row, x, stop);
                for (int64_t i = x; i < stop; ++i) {
                    int64_t k = i - x;
                    if constexpr (fourBit) {
                        pixels[i] = f.palette[(literal[k >> 1] >> ((k & 1) ? 0 : 4)) & 15];
                    } else {
                        pixels[i] = f.palette[literal[k]];
                    }
                }
            }
            x = end;
            // Literal stretches end on a two-byte boundary.
            size_t padded = (bytes + 1) & ~size_t{1};
            if (buffered(r) >= padded) {
                r.begin += padded;
            } else {
                seek(r, position(r) + padded);
            }
        }
    }
}

}  // namespace

LoadResult readPixelRows(FileReader& r, const BitmapLayout& layout, const Destination& d) {
    MaskFiller filler(d, layout);
    LoadResult result;
    switch (layout.compression) {
        case RunLength8:
            result = readRunLength<false>(r, layout, d, filler);
            break;
        case RunLength4:
            result = readRunLength<true>(r, layout, d, filler);
            break;
        default:
            result = readUncompressed(r, layout, d, filler);
            break;
    }
    filler.finish();
    return result;
}

}  // namespace drusk
