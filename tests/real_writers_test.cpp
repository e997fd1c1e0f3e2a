// Pictures as ImageMagick and ffmpeg write them, loaded by the game's
// loader and compared with ImageMagick's own decoding of the same files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "screen/bitmap.h"
#include "screen/image.h"
#include "screen_fixture.h"
#include "temp_dir.h"

namespace drusk {
namespace {

using testing::TempDir;

// ImageMagick's own program; a convert earlier in PATH may be a wrapper
// that changes transparent pixels.
std::string imageMagick() {
    // Tries the candidates in order and returns the first that this process may execute; an empty
    // string means none was found, which the test takes as a reason to skip rather than fail.
    for (const char* path : {"/usr/bin/convert-im6.q16", "/usr/bin/convert", "/usr/bin/magick"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

// Only this fixed path is checked, so an ffmpeg found elsewhere on PATH counts as absent and
// yields an empty string.
std::string ffmpeg() {
    return ::access("/usr/bin/ffmpeg", X_OK) == 0 ? "/usr/bin/ffmpeg" : "";
}

// One way of writing a test picture. width and height must match the size the arguments ask for,
// because the reference decoding must hold exactly width * height * 4 bytes.
struct Writer {
    const char* name;
    bool byFfmpeg;
    // Arguments that write the picture to the path that follows them.
    std::string arguments;
    int32_t width;
    int32_t height;
};

// A picture with detail everywhere, so runs and literals both occur.
const std::string plasma = "-seed 7 plasma:fractal";
// ff() appends the size and the rest, giving for example "testsrc=size=350x200 -frames:v 1
// -pix_fmt bgr24".
const std::string testSource = "-loglevel error -y -f lavfi -i testsrc=size=";

std::vector<Writer> writers() {
    // The options follow the plasma source so that they act on the generated picture. An option
    // list ending in a colon, such as "BMP3:", ends with a format prefix that the test moves onto
    // the output path.
    auto im = [](const char* name, std::string size, std::string options, int32_t w, int32_t h) {
        return Writer{name, false, "-size " + size + " " + plasma + " " + options, w, h};
    };
    // For example, ("bgra", 350, 200) writes one 350x200 frame of the test source in that pixel
    // format.
    auto ff = [](const char* name, std::string pixelFormat, int32_t w, int32_t h) {
        return Writer{name, true,
                      testSource + std::to_string(w) + "x" + std::to_string(h) +
                          " -frames:v 1 -pix_fmt " + pixelFormat,
                      w, h};
    };
    return {
        // ImageMagick's default for few colours: 8-bit run-length, each row
        // encoded at its padded width.
        im("ImageMagick 8-bit default, 350 wide", "350x120", "-colors 64 -type Palette", 350, 120),
        im("ImageMagick 8-bit default, 351 wide", "351x17", "-colors 200 -type Palette", 351, 17),
        im("ImageMagick 8-bit, 3-byte version header", "350x60",
           "-colors 64 -type Palette BMP3:", 350, 60),
        im("ImageMagick 4-bit", "350x40", "-colors 12", 350, 40),
        im("ImageMagick 1-bit", "333x40", "-monochrome", 333, 40),
        im("ImageMagick 24-bit", "350x60", "-type TrueColor", 350, 60),
        im("ImageMagick 24-bit, 40-byte header", "350x20", "-type TrueColor BMP3:", 350, 20),
        im("ImageMagick 24-bit, core header", "350x20", "-type TrueColor BMP2:", 350, 20),
        im("ImageMagick 32-bit with alpha", "350x50",
           "-alpha set -channel A -fx 'i/w' +channel -type TrueColorAlpha", 350, 50),
        im("ImageMagick 16-bit 5-6-5", "350x50", "-define bmp:subtype=RGB565", 350, 50),
        im("ImageMagick 16-bit 5-5-5", "350x50", "-define bmp:subtype=RGB555", 350, 50),
        ff("ffmpeg 24-bit", "bgr24", 350, 200),
        ff("ffmpeg 32-bit", "bgra", 350, 200),
        ff("ffmpeg 16-bit 5-6-5", "rgb565le", 350, 200),
        ff("ffmpeg 16-bit 5-5-5", "rgb555le", 350, 200),
        // Not 4-4-4: ImageMagick widens a 4-bit channel by a plain shift
        // (15 to 0xF0), where the game repeats the bits (15 to 0xFF).
        ff("ffmpeg 8-bit palette", "pal8", 350, 200),
        ff("ffmpeg 8-bit 3-3-2", "rgb8", 350, 200),
        ff("ffmpeg 4-bit 1-2-1", "rgb4_byte", 350, 200),
        ff("ffmpeg 1-bit", "monob", 350, 200),
    };
}

// dir is shared by every writer in the loop, and picture.bmp and picture.rgba are overwritten each
// time.
class RealWritersTest : public testing::ScreenTest {
  protected:
    TempDir dir;

    // Sends stderr to a file so that a failing command records its own error text. The failure is
    // non-fatal, so the caller can skip to the next writer with continue instead of comparing
    // against a stale file.
    bool run(const std::string& command) {
        std::string line = command + " 2>" + dir.path() + "/errors";
        if (std::system(line.c_str()) == 0) return true;
        ADD_FAILURE() << line << ": " << testing::readFile(dir.path() + "/errors");
        return false;
    }
};

TEST_F(RealWritersTest, PicturesDecodeAsImageMagickDecodesThem) {
    std::string convert = imageMagick();
    std::string ff = ffmpeg();
    if (convert.empty() || ff.empty()) {
        GTEST_SKIP() << "ImageMagick and ffmpeg are needed (installed by ./test)";
    }
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        std::string bmp = dir.path() + "/picture.bmp";
        std::string arguments = w.arguments;
        // The format is taken as prefixed only for ImageMagick when the last character is a colon.
        // For example, "... -type Palette BMP3:" gives the target "BMP3:<dir>/picture.bmp", and
        // the last word is dropped from the arguments.
        size_t format = arguments.rfind(':');
        bool prefixed = !w.byFfmpeg && format == arguments.size() - 1;
        std::string target = prefixed ? arguments.substr(arguments.rfind(' ') + 1) + bmp : bmp;
        if (prefixed) arguments = arguments.substr(0, arguments.rfind(' '));
        if (!run((w.byFfmpeg ? ff : convert) + " " + arguments + " " + target)) continue;
        std::string rgba = dir.path() + "/picture.rgba";
        // ImageMagick decodes the file it or ffmpeg wrote into raw 8-bit RGBA bytes, which serve
        // as the reference.
        if (!run(convert + " " + bmp + " -depth 8 rgba:" + rgba)) continue;
        std::string reference = testing::readFile(rgba);
        // An ASSERT here ends the whole test, not only this writer.
        ASSERT_EQ(reference.size(), size_t(w.width) * w.height * 4);

        ImagePtr image(createImage(w.width, w.height));
        ASSERT_EQ(loadBitmap(bmp, image.get()), Ok);
        // Each writer stops after five mismatches, so one broken format cannot flood the output.
        int mismatches = 0;
        for (int32_t y = 0; y < w.height && mismatches < 5; ++y) {
            for (int32_t x = 0; x < w.width && mismatches < 5; ++x) {
                const auto* p =
                    reinterpret_cast<const uint8_t*>(reference.data()) + (y * w.width + x) * 4;
                // The reference bytes come in R, G, B, A order and are repacked with alpha in the
                // top byte. For example, 12 34 56 FF becomes 0xFF123456, which is the layout the
                // loaded rows are compared in.
                uint32_t expected =
                    uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
                uint32_t got = imageRow(image.get(), static_cast<uint32_t>(y))[x];
                if (got != expected) {
                    ++mismatches;
                    // The coordinates are printed in decimal and the colours in hex.
                    ADD_FAILURE() << std::hex << "pixel " << std::dec << x << "," << y << ": "
                                  << std::hex << got << ", ImageMagick " << expected;
                }
            }
        }
    }
}

}  // namespace
}  // namespace drusk
