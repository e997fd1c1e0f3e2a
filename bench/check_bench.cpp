// drusk-check measured as a castle author meets it, a whole run from the
// shell: checking the sample castle against cat reading the same files,
// and the preview of a full castle (48 rooms, 51 events) against cat of
// that castle's files. Both in the same run; medians of several runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/castle_files.h"
#include "bench/process_timer.h"
#include "castle_writer.h"
#include "temp_dir.h"

namespace drusk {
namespace {

namespace fs = std::filesystem;
using bench::castleFiles;
using bench::timeQuietRun;

const std::string checker = DRUSK_CHECK_BINARY;
const std::string sampleDir = DRUSK_CASTLE_DIR;

// All 48 rooms, and an event in every slot: "_" events round the castle,
// every seventh fatal.
std::string fullCastleText() {
    std::string text = testing::roomsCastleText(mapColumns * mapRows);
    for (int slot = 0; slot < eventSlots; ++slot) {
        int cell = slot % (mapColumns * mapRows);
        text += "' event " + std::to_string(slot) + "\n";
        text += std::to_string(cell / mapColumns) + "," + std::to_string(cell % mapColumns) + "," +
                "nwse"[slot / (mapColumns * mapRows) + slot % 2] + "," +
                (slot % 7 == 6 ? "_%" : "_") + ",-,Event " + std::to_string(slot) +
                " in the full castle.^A second line of text.\n";
    }
    return text;
}

struct FullCastle {
    testing::TempDir dir;
    testing::TempDir preview;
    bool written = false;
};

FullCastle& fullCastle() {
    static FullCastle castle;
    if (!castle.written) castle.written = testing::writeCastle(castle.dir.path(), fullCastleText());
    return castle;
}

std::map<std::string, double>& medians() {
    static std::map<std::string, double> m;
    return m;
}

// Times the command once per iteration; its median goes to the summary.
void timeRuns(benchmark::State& state, const std::string& name,
              const std::vector<std::string>& command, int expectedStatus = 0) {
    timeQuietRun(command, expectedStatus);  // page cache warm for every measured run
    std::vector<double> times;
    for (auto _ : state) {
        double ms = timeQuietRun(command, expectedStatus);
        if (ms < 0) return state.SkipWithError(("cannot run " + command[0]).c_str());
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    std::sort(times.begin(), times.end());
    medians()[name] = times[times.size() / 2];
}

std::vector<std::string> catOf(const std::vector<std::string>& files) {
    std::vector<std::string> command = {"cat"};
    command.insert(command.end(), files.begin(), files.end());
    return command;
}

void CatSampleCastle(benchmark::State& state) {
    timeRuns(state, "cat sample", catOf(castleFiles(sampleDir)));
}
BENCHMARK(CatSampleCastle)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

void CheckSampleCastle(benchmark::State& state) {
    timeRuns(state, "check sample", {checker, sampleDir});
}
BENCHMARK(CheckSampleCastle)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

void CatFullCastle(benchmark::State& state) {
    FullCastle& castle = fullCastle();
    if (!castle.written) return state.SkipWithError("cannot write the castle");
    timeRuns(state, "cat full", catOf(castleFiles(castle.dir.path())));
}
BENCHMARK(CatFullCastle)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void PreviewFullCastle(benchmark::State& state) {
    FullCastle& castle = fullCastle();
    if (!castle.written) return state.SkipWithError("cannot write the castle");
    // The full castle has no sounds or music: warnings, no errors.
    timeRuns(state, "preview full",
             {checker, "--preview", castle.preview.path(), castle.dir.path()});
}
BENCHMARK(PreviewFullCastle)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void printSummary() {
    auto& m = medians();
    std::printf("\n%-34s %10s\n", "median of the runs", "ms");
    for (const auto& [name, ms] : m)
        std::printf("%-34s %10.1f\n", name.c_str(), ms);
    if (m.count("check sample") && m.count("cat sample") && m["cat sample"] > 0)
        std::printf("check of the sample / cat of its files: %.2f (target <= 3)\n",
                    m["check sample"] / m["cat sample"]);
    if (m.count("preview full") && m.count("cat full") && m["cat full"] > 0)
        std::printf(
            "preview of the full castle / cat of its files: %.1f; %.2f s (target <= 10 s)\n",
            m["preview full"] / m["cat full"], m["preview full"] / 1000);
}

}  // namespace
}  // namespace drusk

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    drusk::printSummary();
    return 0;
}
