// Loading the pictures of a castle of 48 rooms (192 views of 640 by 480,
// 24 bits) the way the game does at start-up, against reading the same
// files once through a small buffer as cat does, in the same iteration:
//  - the game's way: queuePictureLoad for each file into a fresh image,
//    decoded on the other cores while the caller goes on, then
//    waitForPictureLoads;
//  - the way before: each image taken from the heap, filled with the mask
//    colour, then loaded by one thread.
// Wall times; the images are given back after each iteration, so every
// iteration gets fresh memory from the kernel, as a starting game does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "formats/bmp_writer.h"
#include "screen/bitmap.h"
#include "screen/image.h"
#include "screen/picture_loads.h"
#include "tests/support/game_screen.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int views = 192;

struct Files {
    std::string directory;
    std::vector<std::string> paths;
    ~Files() {
        if (!directory.empty()) std::filesystem::remove_all(directory);
    }
};

const Files& files() {
    static Files f = [] {
        Files made;
        std::string pattern =
            (std::filesystem::temp_directory_path() / "drusk-castle-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        made.directory = pattern;
        for (int i = 0; i < views; ++i) {
            std::vector<uint32_t> colours;
            colours.reserve(640 * 480);
            for (uint32_t y = 0; y < 480; ++y)
                for (uint32_t x = 0; x < 640; ++x)
                    colours.push_back(
                        0xFF000000u |
                        ((x * 3 + y * 5 + static_cast<uint32_t>(i)) * 0x010203u & 0xFFFFFF));
            drusk::BmpFormat format;
            drusk::BmpPicture picture;
            std::string path = made.directory + "/" + std::to_string(i) + ".bmp";
            if (!drusk::pictureFromColours(640, 480, colours, format, picture) ||
                !drusk::writeBmpFile(path, picture, format)) {
                std::abort();
            }
            made.paths.push_back(path);
        }
        return made;
    }();
    return f;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of the whole process, every thread: on a machine shared
// with other work the wall times wander, this much less.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Phase {
    std::vector<double> wall, cpu;
    template <typename Run>
    void measure(Run run) {
        double cpuStart = processCpuMs();
        wall.push_back(run());
        cpu.push_back(processCpuMs() - cpuStart);
    }
};

// cat's way: every file through one 128 KiB buffer, nothing kept.
double catMilliseconds() {
    static std::vector<char> buffer(128 * 1024);
    Clock::time_point start = Clock::now();
    for (const std::string& path : files().paths) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
    return msSince(start);
}

double queuedMilliseconds() {
    std::vector<drusk::Image*> images;
    Clock::time_point start = Clock::now();
    for (const std::string& path : files().paths)
        images.push_back(drusk::queuePictureLoad(path, 640, 480));
    drusk::waitForPictureLoads();
    double ms = msSince(start);
    for (drusk::Image* image : images)
        drusk::destroyImage(image);
    return ms;
}

double heapAndFillMilliseconds() {
    constexpr size_t bytes = 32 + 640 * 480 * 4;
    std::vector<void*> blocks;
    Clock::time_point start = Clock::now();
    for (const std::string& path : files().paths) {
        void* block = std::aligned_alloc(64, bytes);
        auto* image = new (block) drusk::Image;
        image->header.width = 640;
        image->header.height = 480;
        image->header.pitch = 2560;
        uint32_t* pixels = drusk::imageRow(image, 0);
        std::fill(pixels, pixels + 640 * 480, drusk::maskColour);
        drusk::loadBitmap(path, image);
        blocks.push_back(block);
    }
    double ms = msSince(start);
    for (void* block : blocks)
        std::free(block);
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void CastlePictures(benchmark::State& state) {
    files();
    catMilliseconds();  // the files are in the page cache from here on
    Phase cat, queued, before;
    for (auto _ : state) {
        cat.measure(catMilliseconds);
        queued.measure(queuedMilliseconds);
        before.measure(heapAndFillMilliseconds);
        state.SetIterationTime(queued.wall.back() / 1000);
    }
    double catMs = median(cat.wall), catCpu = median(cat.cpu);
    state.counters["cat_ms"] = catMs;
    state.counters["queued_ms"] = median(queued.wall);
    state.counters["one_thread_heap_fill_ms"] = median(before.wall);
    state.counters["queued_ratio"] = median(queued.wall) / catMs;
    state.counters["one_thread_ratio"] = median(before.wall) / catMs;
    state.counters["queued_cpu_ratio"] = median(queued.cpu) / catCpu;
    state.counters["one_thread_cpu_ratio"] = median(before.cpu) / catCpu;
    std::printf(
        "192 views 640x480 24-bit, wall time (processor time of all threads):\n"
        "  cat-like read          %7.1f ms (%7.1f ms)\n"
        "  queued, %u threads      %7.1f ms (%7.1f ms): %.2f x cat (%.2f x)\n"
        "  heap, fill, one thread %7.1f ms (%7.1f ms): %.2f x cat (%.2f x)\n",
        catMs, catCpu, std::max(1u, std::thread::hardware_concurrency()), median(queued.wall),
        median(queued.cpu), median(queued.wall) / catMs, median(queued.cpu) / catCpu,
        median(before.wall), median(before.cpu), median(before.wall) / catMs,
        median(before.cpu) / catCpu);
}
BENCHMARK(CastlePictures)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (drusk::openGameMemoryScreen() != 0) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    drusk::stopPictureLoads();
    return 0;
}
