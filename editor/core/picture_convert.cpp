#include "editor/core/picture_convert.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "check/castle.h"
#include "editor/core/edit_core.h"
#include "editor/core/game_file_edit.h"
#include "formats/bmp_writer.h"
#include "formats/quantize.h"
#include "screen/bitmap.h"

// Debian's stb decoders and resizer, compiled here with their functions
// kept to this file, so no other copy of them in a program can clash.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_NO_PSD
#define STBI_NO_PIC
#define STBI_NO_PNM
#define STBI_NO_TGA
#define STBI_NO_GIF
// A picture wider or taller than this is no view: it is refused before
// anything of its size is allocated.
#define STBI_MAX_DIMENSIONS 16384
#include <stb_image.h>
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

namespace drusk::edit {

namespace {

constexpr int rgba = 4;
constexpr int rgb = 3;
// A decoded picture larger than this many pixels is refused: 16384 by
// 16384 would ask for a gigabyte.
constexpr int64_t maxPixels = 40'000'000;
// What decoding may take at once: the file's samples as stored and the
// picture as four bytes a pixel (two each for 16-bit samples, before
// they are brought down to 8). WebAssembly memory, once grown, is never
// given back to the page, so a picture that would need more is refused
// before it is decoded, not after. A 12-megapixel photo fits.
constexpr int64_t decodeBudgetBytes = int64_t{160} << 20;
constexpr int wideSampleBytes = 2;
constexpr char bitmapMagic[] = "BM";

struct StbFree {
    void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

std::string decodeReason(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return path + " cannot be opened (" + std::strerror(errno) + ")";
    const char* why = stbi_failure_reason();
    std::string reason = why ? why : "unknown";
    if (reason == "unknown image type") return "it is not a PNG, JPEG or BMP picture";
    if (reason == "too large") return "it is larger than any view (at most 16384 pixels a side)";
    // The decoder has no words for some files cut short after their header.
    if (reason.empty())
        return "it cannot be decoded as a picture (its data ends early or is damaged)";
    return "it cannot be decoded as a picture (" + reason + ")";
}

// The pixels laid on black in place, as red, green, blue and an alpha
// then unused, scaled to the view's size as 0xFFRRGGBB: the decoded
// picture is the only copy of its size.
std::vector<uint32_t> viewColours(unsigned char* pixels, int width, int height, bool& scaled) {
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
        unsigned alpha = pixels[i * rgba + 3];
        for (int c = 0; c < rgb; ++c)
            pixels[i * rgba + c] =
                static_cast<unsigned char>((pixels[i * rgba + c] * alpha + 127) / 255);
    }
    scaled = width != frameWidth || height != frameHeight;
    std::vector<unsigned char> resized;
    const unsigned char* view = pixels;
    if (scaled) {
        resized.assign(static_cast<size_t>(frameWidth) * frameHeight * rgba, 0);
        stbir_resize_uint8(pixels, width, height, 0, resized.data(), frameWidth, frameHeight, 0,
                           rgba);
        view = resized.data();
    }
    std::vector<uint32_t> colours(static_cast<size_t>(frameWidth) * frameHeight);
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0xFF000000u | uint32_t{view[i * rgba]} << 16 |
                     uint32_t{view[i * rgba + 1]} << 8 | view[i * rgba + 2];
    return colours;
}

// The checker's reason when the file is a BMP whose headers or pixel data
// are damaged (the decoder would make a picture of what is not there);
// "" for any other file, a BMP the game reads or one it reads not only
// for want of a format it knows, which converting mends.
std::string damagedBitmapReason(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    char magic[sizeof bitmapMagic - 1] = {};
    if (!file || std::fread(magic, 1, sizeof magic, file.get()) != sizeof magic ||
        std::memcmp(magic, bitmapMagic, sizeof magic) != 0)
        return "";
    BitmapFacts facts;
    if (measureBitmap(path, check::viewWidth, check::viewHeight, &facts) != BadFile) return "";
    switch (facts.refusal) {
        case BitmapRefusal::None:
        case BitmapRefusal::HeaderCut:
        case BitmapRefusal::HeaderSize:
        case BitmapRefusal::Planes:
        case BitmapRefusal::Width:
        case BitmapRefusal::Height:
        case BitmapRefusal::MasksCut:
        case BitmapRefusal::RowLongerThanFile:
            return check::bitmapRefusalReason(facts);
        default:
            return "";
    }
}

// What decoding the picture would take at once, from its header.
int64_t decodeBytes(const std::string& path, int width, int height, int channels) {
    const int64_t sampleBytes = stbi_is_16_bit(path.c_str()) ? wideSampleBytes : 1;
    return int64_t{width} * height * (channels + rgba) * sampleBytes;
}

// 8 bits: the picture's own colours when there are 256 at most, else a
// median-cut palette.
BmpPicture palettePicture(const std::vector<uint32_t>& colours, int32_t& used) {
    BmpPicture picture{frameWidth, frameHeight, {}, {}};
    if (!indexColours(colours, 256, picture.values, picture.palette)) {
        castle::Picture source{frameWidth, frameHeight, colours};
        picture.values.clear();
        picture.palette.clear();
        castle::quantize(source, picture.values, picture.palette);
    }
    used = static_cast<int32_t>(picture.palette.size());
    return picture;
}

}  // namespace

Conversion convertPicture(const std::string& inPath, const std::string& outPath, int32_t bits) {
    Conversion result;
    if (bits != paletteBits && bits != trueColourBits) {
        result.reason =
            "a view is written with 8 or 24 bits per pixel, not " + std::to_string(bits);
        return result;
    }
    result.reason = damagedBitmapReason(inPath);
    if (!result.reason.empty()) return result;
    int width = 0, height = 0, channels = 0;
    // A header stbi_info cannot read is left to decoding, which says why.
    const bool measured = stbi_info(inPath.c_str(), &width, &height, &channels) != 0;
    if (measured && int64_t{width} * height > maxPixels) {
        result.reason = "it is larger than any view (" + std::to_string(width) + " by " +
                        std::to_string(height) + " pixels)";
        return result;
    }
    if (measured && decodeBytes(inPath, width, height, channels) > decodeBudgetBytes) {
        result.reason = "it is too large to convert here (" + std::to_string(width) + " by " +
                        std::to_string(height) + " pixels" +
                        (stbi_is_16_bit(inPath.c_str()) ? " of 16-bit samples" : "") +
                        "); a view is 640 by 480, so scale it down first";
        return result;
    }
    std::unique_ptr<unsigned char, StbFree> pixels(
        stbi_load(inPath.c_str(), &width, &height, &channels, rgba));
    if (!pixels) {
        result.reason = decodeReason(inPath);
        return result;
    }
    result.width = width;
    result.height = height;
    std::vector<uint32_t> colours = viewColours(pixels.get(), width, height, result.scaled);
    pixels.reset();
    BmpFormat format;
    format.bitCount = static_cast<uint16_t>(bits);
    BmpPicture picture;
    if (bits == paletteBits) {
        picture = palettePicture(colours, result.colours);
    } else {
        pictureFromColours(frameWidth, frameHeight, colours, format, picture);
    }
    errno = 0;
    if (!replaceFile(outPath, encodeBmp(picture, format)))
        result.reason = outPath + " cannot be written (" + std::strerror(errno) + ")";
    return result;
}

std::string convertPictureJson(EditSession& session, const std::string& inPath,
                               const std::string& outPath, int32_t bits) {
    Conversion c = convertPicture(inPath, outPath, bits);
    if (!c.reason.empty()) {
        session.lastError = c.reason;
        return nlohmann::json{{"ok", false}, {"error", c.reason}, {"reason", c.reason}}.dump();
    }
    session.lastError.clear();
    nlohmann::json out{{"ok", true},
                       {"width", c.width},
                       {"height", c.height},
                       {"scaled", c.scaled},
                       {"bits", bits}};
    if (bits == paletteBits) out["colours"] = c.colours;
    return out.dump();
}

}  // namespace drusk::edit
