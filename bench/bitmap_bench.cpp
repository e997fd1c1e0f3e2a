// Loading a 640 by 480 picture: loadBitmap into an image against other BMP
// readers on the same file, and against just reading the file's bytes.
#include <SDL.h>
#include <fcntl.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "formats/bmp_writer.h"
#include "screen/bitmap.h"
#include "screen/image.h"
#include "tests/support/game_screen.h"

namespace {

// Writes four BMP files into a fresh temporary directory on first use and times reading them:
// loadBitmap into one shared 640 by 480 image, SDL_LoadBMP and stb_image on the same 24-bit file,
// and a plain read of the file's bytes as the reference. pictures() builds every file once, inside
// a static initialiser, and benchImage() opens the in-memory game screen before it creates the one
// image that all loadBitmap runs overwrite. main hands rows of benchmark names to runWithRatios,
// then deletes the directory unless DRUSK_BENCH_KEEP is set.
struct Pictures {
    std::string directory;
    std::string truecolour;  // 24 bits, bottom-up
    std::string paletted;    // 8 bits
    std::string runLength;   // 8 bits, run-length encoded
    // 640 by 2^31 - 1, run-length: nothing but jumps up by 255 rows, 8 MB.
    std::string tallSparse;
};

// A view-like picture: bands of flat colour with a speck in about one
// pixel of sixteen, so that run-length data has runs and literals both.
std::vector<uint32_t> viewColours(uint32_t levels) {
    std::vector<uint32_t> colours;
    colours.reserve(640 * 480);
    // A fixed seed for this linear congruential generator makes every run write the same pictures.
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < 480; ++y) {
        for (uint32_t x = 0; x < 640; ++x) {
            noise = noise * 1103515245u + 12345u;
            // A speck falls where bits 16 to 19 of the generator are all zero, about one pixel in
            // sixteen.
            uint32_t speck = ((noise >> 16) & 15) == 0 ? 1 : 0;
            // For example, with x = 16, y = 12, no speck and levels = 64, shade = (2 + 2) % 64 =
            // 4, so v = 4 * 255 / 63 = 16. Levels must be at least 2, or the next line divides by
            // zero.
            uint32_t shade = (x / 8 + y / 6 + speck) % levels;
            uint32_t v = shade * 255 / (levels - 1);
            // Alpha is opaque, red is v, green is 255 - v and blue is v / 2 + 40; each stays
            // within one byte because v never exceeds 255.
            colours.push_back(0xFF000000u | v << 16 | (255 - v) << 8 | (v / 2 + 40));
        }
    }
    return colours;
}

const Pictures& pictures() {
    static const Pictures p = [] {
        Pictures made;
        std::string pattern =
            (std::filesystem::temp_directory_path() / "drusk-bench-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of the pattern in place. Aborting here means no benchmark
        // runs without its files.
        if (!mkdtemp(pattern.data())) std::abort();
        made.directory = pattern;
        made.truecolour = made.directory + "/truecolour.bmp";
        made.paletted = made.directory + "/paletted.bmp";
        made.runLength = made.directory + "/runlength.bmp";

        drusk::BmpFormat f24;
        drusk::BmpPicture picture;
        std::vector<uint32_t> rich = viewColours(200);
        // The XOR changes the low four bits of each channel by a hash of the index, so the 24-bit
        // file differs from pixel to pixel instead of holding only flat bands.
        for (size_t i = 0; i < rich.size(); ++i)
            rich[i] ^= static_cast<uint32_t>(i * 2654435761u) & 0x000F0F0F;
        if (!drusk::pictureFromColours(640, 480, rich, f24, picture) ||
            !drusk::writeBmpFile(made.truecolour, picture, f24)) {
            std::abort();
        }
        drusk::BmpFormat f8;
        f8.bitCount = 8;
        if (!drusk::pictureFromColours(640, 480, viewColours(64), f8, picture) ||
            !drusk::writeBmpFile(made.paletted, picture, f8)) {
            std::abort();
        }
        // The same picture as the paletted file is written a second time, now run-length encoded,
        // so both 8-bit files hold the same pixels.
        f8.compression = drusk::RunLength8;
        if (!drusk::writeBmpFile(made.runLength, picture, f8)) std::abort();

        made.tallSparse = made.directory + "/tall.bmp";
        drusk::BmpPicture tall;
        drusk::BmpFormat tallFormat;
        drusk::tallSparseRunLength(tall, tallFormat);
        if (!drusk::writeBmpFile(made.tallSparse, tall, tallFormat)) std::abort();
        return made;
    }();
    return p;
}

drusk::Image* benchImage() {
    static drusk::Image* image = [] {
        if (drusk::openGameMemoryScreen() != 0) std::abort();
        return drusk::createImage(640, 480);
    }();
    return image;
}

// The reference: open, size and read the whole file into a buffer kept
// between iterations, and close it.
void readWholeFile(benchmark::State& state, const std::string& path) {
    // The buffer is sized once, outside the timed loop, so its allocation is not counted in the
    // reference.
    std::vector<uint8_t> buffer(std::filesystem::file_size(path));
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        ::fstat(fd, &info);
        size_t done = 0;
        // read may return fewer bytes than asked, so the loop continues until st_size bytes are
        // in; a result of zero or less ends it early.
        while (done < static_cast<size_t>(info.st_size)) {
            ssize_t n = ::read(fd, buffer.data() + done, static_cast<size_t>(info.st_size) - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        // Without these two calls the compiler could drop reads whose bytes are never used.
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    // Reports throughput as iterations times file size.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}

void ReadFile(benchmark::State& state) {
    readWholeFile(state, pictures().truecolour);
}
BENCHMARK(ReadFile);

void LoadBitmap24(benchmark::State& state) {
    drusk::Image* image = benchImage();
    for (auto _ : state) {
        // A failed load marks the benchmark as an error, but the loop still runs to the end.
        if (drusk::loadBitmap(pictures().truecolour, image) != drusk::Ok)
            state.SkipWithError("load");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(LoadBitmap24);

void SdlLoadBmp24(benchmark::State& state) {
    for (auto _ : state) {
        SDL_Surface* surface = SDL_LoadBMP(pictures().truecolour.c_str());
        if (!surface) state.SkipWithError("SDL_LoadBMP");
        benchmark::DoNotOptimize(surface);
        SDL_FreeSurface(surface);
    }
}
BENCHMARK(SdlLoadBmp24);

void StbLoad24(benchmark::State& state) {
    for (auto _ : state) {
        int width, height, channels;
        // Four channels: the same 32-bit result loadBitmap produces.
        unsigned char* pixels =
            stbi_load(pictures().truecolour.c_str(), &width, &height, &channels, 4);
        if (!pixels) state.SkipWithError("stbi_load");
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}
BENCHMARK(StbLoad24);

void LoadBitmap8(benchmark::State& state) {
    drusk::Image* image = benchImage();
    for (auto _ : state) {
        if (drusk::loadBitmap(pictures().paletted, image) != drusk::Ok) state.SkipWithError("load");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(LoadBitmap8);

// loadBitmap of the file into the one image, once an iteration.
void loadEachIteration(benchmark::State& state, const std::string& path) {
    drusk::Image* image = benchImage();
    for (auto _ : state) {
        if (drusk::loadBitmap(path, image) != drusk::Ok) state.SkipWithError("load");
        benchmark::ClobberMemory();
    }
}

void LoadBitmapRunLength8(benchmark::State& state) {
    loadEachIteration(state, pictures().runLength);
}
BENCHMARK(LoadBitmapRunLength8);

// A crafted picture whose data only jumps: its cost must follow its file
// size, not its height.
void ReadTallSparseFile(benchmark::State& state) {
    readWholeFile(state, pictures().tallSparse);
}
// Milliseconds, because each pass over this file is far slower than the other benchmarks.
BENCHMARK(ReadTallSparseFile)->Unit(benchmark::kMillisecond);

void LoadTallSparseRunLength(benchmark::State& state) {
    loadEachIteration(state, pictures().tallSparse);
}
BENCHMARK(LoadTallSparseRunLength)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The first two entries of each row name benchmarks defined above; the third is text shown
    // alongside, such as a target.
    int status = drusk::bench::runWithRatios(
        argc, argv,
        {
            {"LoadBitmap24", "ReadFile", "< 3"},
            {"SdlLoadBmp24", "ReadFile", "(about 6)"},
            {"StbLoad24", "ReadFile", "(about 30)"},
            {"LoadBitmap24", "SdlLoadBmp24", "< 1"},
            {"LoadBitmap24", "StbLoad24", ""},
            {"LoadBitmap8", "ReadFile", ""},
            {"LoadBitmapRunLength8", "ReadFile", ""},
            {"LoadTallSparseRunLength", "ReadTallSparseFile", "(a few ns a code)"},
        });
    // Calling pictures() here creates the files first if no benchmark has run, for example when a
    // filter excluded them all.
    if (!std::getenv("DRUSK_BENCH_KEEP")) std::filesystem::remove_all(pictures().directory);
    return status;
}
