// drusk-publish measured as an author meets it, a whole run from the shell
// on the sample castle (its web folder; and with the zip and the single
// file), against gzip -9 by zlib of the same castle files in this process,
// on one core: the packing the publisher has to beat. Both in the same
// run; medians of several runs. Also the folder's size against the zlib
// reference's, since speed bought with size would be no gain.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/castle_files.h"
#include "bench/process_timer.h"
#include "temp_dir.h"
#include "web_assets_writer.h"

namespace drusk {
namespace {

namespace fs = std::filesystem;
using bench::castleFiles;
using bench::timeQuietRun;

const std::string publisher = DRUSK_PUBLISH_BINARY;
const std::string sampleDir = DRUSK_CASTLE_DIR;
// What authors are promised for the sample castle.
constexpr double goalSeconds = 10;
// Level 9 is zlib's strongest compression; adding 16 to the 15-bit window makes deflate write a
// gzip header and trailer instead of a zlib wrapper, and memory level 9 gives deflate its largest
// internal state.
constexpr int zlibBest = 9;
constexpr int gzipWindowBits = 15 + 16;
constexpr int zlibMemLevel = 9;

// Reads the whole file through stream iterators; a file that cannot be opened gives an empty
// string.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Compresses in one deflate call with Z_FINISH, into a buffer sized by deflateBound, the worst
// case for this input, so one call can finish the stream and total_out is the gzip size; the
// packed bytes themselves are discarded.
size_t zlibGzipSize(const std::string& bytes) {
    z_stream z{};
    deflateInit2(&z, zlibBest, Z_DEFLATED, gzipWindowBits, zlibMemLevel, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    size_t size = z.total_out;
    deflateEnd(&z);
    return size;
}

// Only regular files add to the total, found recursively; the iterator throws if the folder does
// not exist.
uint64_t folderBytes(const std::string& dir) {
    uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) bytes += entry.file_size();
    }
    return bytes;
}

// Filled by the benchmarks and read by printSummary after all have run; medianMs is keyed by the
// same labels that printSummary looks up.
struct Figures {
    std::map<std::string, double> medianMs;
    uint64_t zlibBytes = 0;
    uint64_t castleFolderBytes = 0;
};

Figures& figures() {
    static Figures f;
    return f;
}

// dir is declared before web and so built first, which web's initializer needs, since it writes
// into dir's path.
struct Scratch {
    testing::TempDir dir;
    std::string web = testing::writeWebAssets(dir.path() + "/web");
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// With an even count this picks the upper middle: {1, 2, 3, 4} gives 3; an empty list gives 0,
// which printSummary takes as no figure.
double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}

// The files are read before the loop, so only compression is timed, and each file is packed on its
// own, as a gzip of each file would be.
void ZlibBestOfCastleFiles(benchmark::State& state) {
    std::vector<std::string> contents;
    for (const std::string& file : castleFiles(sampleDir))
        contents.push_back(readBytes(file));
    std::vector<double> times;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        uint64_t bytes = 0;
        for (const std::string& content : contents)
            bytes += zlibGzipSize(content);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        // The input never changes, so every iteration leaves the same total.
        figures().zlibBytes = bytes;
    }
    figures().medianMs["zlib -9 of the files"] = median(times);
}
BENCHMARK(ZlibBestOfCastleFiles)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void timePublish(benchmark::State& state, const std::string& name,
                 const std::vector<std::string>& extra) {
    // Both publish benchmarks write into the same out folder, run after run.
    std::string out = scratch().dir.path() + "/out";
    std::vector<std::string> command = {publisher, "--web", scratch().web};
    command.insert(command.end(), extra.begin(), extra.end());
    command.insert(command.end(), {sampleDir, out});
    timeQuietRun(command);  // the castle's files in the page cache for every measured run
    std::vector<double> times;
    for (auto _ : state) {
        double ms = timeQuietRun(command);
        // Returning here skips storing the median, so printSummary reads 0 for this name and
        // prints no ratio for it.
        if (ms < 0) return state.SkipWithError("drusk-publish failed");
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    figures().medianMs[name] = median(times);
    // Whichever publish benchmark runs last sets the folder size.
    figures().castleFolderBytes = folderBytes(out + "/castle");
}

void PublishSampleFolder(benchmark::State& state) {
    timePublish(state, "publish, the folder", {});
}
BENCHMARK(PublishSampleFolder)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void PublishSampleWithBundles(benchmark::State& state) {
    std::string dir = scratch().dir.path();
    timePublish(state, "publish, zip and single file too",
                {"--zip", dir + "/castle.zip", "--single-file", dir + "/castle.html"});
}
BENCHMARK(PublishSampleWithBundles)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void printSummary() {
    Figures& f = figures();
    std::printf("\n%-36s %10s\n", "median of the runs", "ms");
    for (const auto& [name, ms] : f.medianMs)
        std::printf("%-36s %10.1f\n", name.c_str(), ms);
    // operator[] inserts 0 for a benchmark that did not run, so its line is skipped below; these
    // entries are added after the table above is printed.
    double reference = f.medianMs["zlib -9 of the files"];
    for (const char* name : {"publish, the folder", "publish, zip and single file too"}) {
        double ms = f.medianMs[name];
        if (reference > 0 && ms > 0) {
            // For example, a 2500 ms publish against 500 ms of zlib prints 5.00 and 2.50 s.
            std::printf("%s / zlib -9 of the files on one core: %.2f; %.2f s (goal <= %.0f s)\n",
                        name, ms / reference, ms / 1000, goalSeconds);
        }
    }
    if (f.zlibBytes > 0 && f.castleFolderBytes > 0) {
        // A ratio below 1 means the published castle folder is smaller than zlib -9 of the same
        // files.
        std::printf("the castle's packed files / zlib -9 of them: %.3f (%llu of %llu bytes)\n",
                    static_cast<double>(f.castleFolderBytes) / f.zlibBytes,
                    static_cast<unsigned long long>(f.castleFolderBytes),
                    static_cast<unsigned long long>(f.zlibBytes));
    }
}

}  // namespace
}  // namespace drusk

// Unrecognized arguments end the program with 1 before any benchmark runs; the summary comes last,
// from the figures the benchmarks left.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    drusk::printSummary();
    return 0;
}
