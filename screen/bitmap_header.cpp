#include "screen/bitmap_header.h"

#include <algorithm>

namespace drusk {

namespace {

constexpr size_t fileHeaderBytes = 14;
constexpr uint32_t coreHeaderBytes = 12;
// Info headers from 52 bytes on carry the red, green and blue masks in
// their own fields, from 56 bytes on the alpha mask too.
constexpr uint32_t colourMasksHeaderBytes = 52;
constexpr uint32_t alphaMaskHeaderBytes = 56;
// From 108 bytes on the masks follow 16 more bytes of other fields.
constexpr uint32_t longHeaderBytes = 108;
constexpr size_t maskFieldsAt = 54;  // file offset of the red mask in the headers

struct InfoHeader {
    bool signatureOk = false;
    uint64_t dataOffset = 0;
    uint32_t size = 0;
    int64_t width = 0;
    int64_t height = 0;
    uint32_t planes = 0;
    uint32_t bits = 0;
    uint32_t compression = Uncompressed;
    uint32_t masks[4] = {};
    bool masksInHeader = false;
};

// How many bytes of the file the header fields of an info header of
// `size` bytes reach, masks included.
size_t headerEnd(uint32_t size) {
    if (size >= alphaMaskHeaderBytes) return maskFieldsAt + 16;
    if (size >= colourMasksHeaderBytes) return maskFieldsAt + 12;
    if (size >= 24) return 38;
    if (size >= 20) return 34;
    return 30;
}

BitmapRefusal readInfoHeader(FileReader& r, InfoHeader& h) {
    const uint8_t* p = readAt(r, 0, 18);
    if (!p) return BitmapRefusal::HeaderCut;
    h.signatureOk = p[0] == 'B' && p[1] == 'M';
    h.dataOffset = readLe32(p + 10);
    h.size = readLe32(p + 14);
    if (h.size == coreHeaderBytes) {
        if (!(p = readAt(r, 0, 26))) return BitmapRefusal::HeaderCut;
        h.width = readLe16(p + 18);
        h.height = readLe16(p + 20);
        h.planes = readLe16(p + 22);
        h.bits = readLe16(p + 24);
        return BitmapRefusal::None;
    }
    if (h.size < 16) return BitmapRefusal::HeaderSize;
    if (!(p = readAt(r, 0, headerEnd(h.size)))) return BitmapRefusal::HeaderCut;
    h.width = static_cast<int32_t>(readLe32(p + 18));
    h.height = static_cast<int32_t>(readLe32(p + 22));
    h.planes = readLe16(p + 26);
    h.bits = readLe16(p + 28);
    if (h.size >= 20) h.compression = readLe32(p + 30);
    // The fields of 52- and 56-byte headers are the masks themselves; the
    // sizes between them and 108 (64 above all) are other layouts, which
    // keep their masks after the header.
    bool shortMaskHeader = h.size == colourMasksHeaderBytes || h.size == alphaMaskHeaderBytes;
    if (shortMaskHeader || h.size >= longHeaderBytes) {
        int count = h.size == colourMasksHeaderBytes ? 3 : 4;
        for (int i = 0; i < count; ++i)
            h.masks[i] = readLe32(p + maskFieldsAt + 4 * i);
        h.masksInHeader = true;
    }
    return BitmapRefusal::None;
}

bool isReadBitCount(uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

BitmapRefusal checkInfoHeader(InfoHeader& h, BitmapLayout& layout) {
    if (!h.signatureOk) return BitmapRefusal::NotBitmap;
    if (h.planes > 1) return BitmapRefusal::Planes;
    if (h.width < 1) return BitmapRefusal::Width;
    if (h.height == 0) return BitmapRefusal::Height;
    if (h.compression > 3) return BitmapRefusal::Compression;
    bool runLength = h.compression == RunLength8 || h.compression == RunLength4;
    if (h.height < 0 && runLength) return BitmapRefusal::TopDownRunLength;
    if (!isReadBitCount(h.bits)) return BitmapRefusal::BitCount;
    // Run-length data exists for 8 bits (compression 1) and 4 bits (2) only.
    if ((h.compression == RunLength8 && h.bits != 8) ||
        (h.compression == RunLength4 && h.bits != 4)) {
        return BitmapRefusal::RunLengthBits;
    }
    // Bit fields of colour table indices mean nothing; in the core header's
    // family compression 3 is Huffman coding, which is not read.
    if (h.compression == BitFields && h.bits <= 8) return BitmapRefusal::BitFieldsOnIndices;
    layout.width = h.width;
    layout.topDown = h.height < 0;
    layout.height = layout.topDown ? -h.height : h.height;
    layout.compression = h.compression;
    layout.format.bits = h.bits;
    return BitmapRefusal::None;
}

void noteFacts(const InfoHeader& h, BitmapFacts& facts) {
    facts.headerSize = h.size;
    facts.width = h.width;
    facts.height = h.height;
    facts.planes = h.planes;
    facts.bits = h.bits;
    facts.compression = h.compression;
}

// Files often keep only the entries they use, and the pixel-data offset
// still finds the rows; entries the file does not hold at all are black.
void readColourTable(FileReader& r, uint64_t at, uint32_t entries, uint32_t entrySize,
                     PixelFormat& format) {
    seek(r, at);
    fill(r, entries * entrySize);
    const uint8_t* p = current(r);
    uint32_t held = static_cast<uint32_t>(std::min<size_t>(entries, buffered(r) / entrySize));
    for (uint32_t i = held; i < entries; ++i)
        format.palette[i] = opaqueBlack;
    for (uint32_t i = 0; i < held; ++i) {
        const uint8_t* e = p + i * entrySize;
        format.palette[i] = opaqueBlack | uint32_t{e[2]} << 16 | uint32_t{e[1]} << 8 | e[0];
    }
}

}  // namespace

LoadResult readBitmapHeader(FileReader& r, BitmapLayout& layout, BitmapFacts& facts) {
    InfoHeader h;
    facts.refusal = readInfoHeader(r, h);
    // A file that is no bitmap at all is called so, whatever else is wrong.
    const uint8_t* signature = readAt(r, 0, 2);
    if (facts.refusal != BitmapRefusal::None && signature &&
        !(signature[0] == 'B' && signature[1] == 'M'))
        facts.refusal = BitmapRefusal::NotBitmap;
    noteFacts(h, facts);
    if (facts.refusal == BitmapRefusal::None) facts.refusal = checkInfoHeader(h, layout);
    if (facts.refusal != BitmapRefusal::None) return BadFile;

    uint64_t afterTables = fileHeaderBytes + uint64_t{h.size};
    if (h.bits <= 8) {
        uint32_t entries = 1u << h.bits;
        uint32_t entrySize = h.size == coreHeaderBytes ? 3 : 4;
        readColourTable(r, afterTables, entries, entrySize, layout.format);
        afterTables += entries * entrySize;
    }

    uint32_t masks[4] = {};
    if (h.compression == BitFields) {
        if (h.masksInHeader) {
            std::copy(h.masks, h.masks + 4, masks);
        } else {
            const uint8_t* p = readAt(r, afterTables, 12);
            if (!p) {
                facts.refusal = BitmapRefusal::MasksCut;
                return BadFile;
            }
            masks[0] = readLe32(p);
            masks[1] = readLe32(p + 4);
            masks[2] = readLe32(p + 8);
            afterTables += 12;
        }
    } else if (h.bits > 16) {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
        masks[3] = 0xFF000000;
    } else {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    settlePixelFormat(layout.format, masks);
    // Offset 0 means the pixels follow everything read before them,
    // including bit-field masks stored after the header.
    layout.dataOffset = h.dataOffset == 0 ? afterTables : h.dataOffset;
    return Ok;
}

}  // namespace drusk
