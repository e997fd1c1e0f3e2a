// Speech measured on the real program from outside, on a private 640 by
// 480 X server and a speech service of the benchmark's own:
//  - key press to frame with speech on, against the same presses with
//    speech off in the same run (the goal: unchanged);
//  - key press to the text reaching the speech service, against key press
//    to frame with speech on (the goal: 95% within 100 ms).
// Each press is a turn, which always says the facing and the way ahead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "castle_writer.h"
#include "fake_speech_service.h"
#include "game/movement.h"
#include "game/spoken_words.h"
#include "private_x_main.h"
#include "run_program.h"
#include "temp_dir.h"
#include "x11_session.h"

namespace drusk {
namespace {

using Clock = std::chrono::steady_clock;
using testing::FakeSpeechService;
using testing::RunningProgram;
using testing::SpeechRecord;
using testing::TempDir;
using testing::X11Session;
using testing::XWindowId;

// Each run times 40 turns, so every quantile below is taken over 40 values per list.
constexpr int presses = 40;
constexpr int probeX = 320;
constexpr int probeY = 240;
// waitForColour treats this pixel value as a window it could not read, and looks the window up
// again instead of comparing colours.
constexpr uint32_t unreadable = 0xFFFFFFFFu;
// The wait for a frame polls every half millisecond, so a measured time can run up to this much
// past the frame plus the cost of one read.
constexpr auto probePeriod = std::chrono::microseconds(500);
constexpr auto patience = std::chrono::seconds(30);

// main hands this slot to runBenchmarksOnPrivateX; timeRun and waitForColour dereference it, so it
// must hold a session before the benchmark runs.
X11Session*& session() {
    static X11Session* s = nullptr;
    return s;
}

std::vector<std::string>& summary() {
    static std::vector<std::string> lines;
    return lines;
}

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Takes the values by copy so sorting leaves the caller's list alone, and picks the nearest rank,
// rounded: with 40 values and q = 0.95, 0.95 × 39 + 0.5 = 37.55, so index 37; q = 1.0 gives the
// largest. An empty list gives 0.
double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t at = static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// Polls the centre pixel until it shows the colour or the deadline passes. The window id is a
// reference, so an id found again here carries over to every later call.
bool waitForColour(XWindowId& window, uint32_t colour, Clock::time_point deadline) {
    X11Session& x = *session();
    while (Clock::now() < deadline) {
        uint32_t shown = x.pixel(window, probeX, probeY);
        if (shown == colour) return true;
        if (shown == unreadable) {
            XWindowId again = x.waitForWindow("drusk", 0);
            if (again) window = again;
        }
        std::this_thread::sleep_for(probePeriod);
    }
    return false;
}

struct Presses {
    std::vector<double> toFrame;
    std::vector<double> toSpeech;  // empty with speech off
};

// One run of the program: the title, the first frame, then `presses` left
// turns, each timed to its frame and, with speech on, to its text at the
// service.
bool timeRun(const std::string& setting, Presses& result, benchmark::State& state) {
    TempDir dir;
    std::string castle = dir.path() + "/castle";
    if (!testing::writeCastle(castle, testing::roomsCastleText(1))) {
        state.SkipWithError("cannot write the castle");
        return false;
    }
    testing::copyExecutable(DRUSK_BINARY, castle + "/drusk");
    FakeSpeechService service(dir.path() + "/speech.sock", FakeSpeechService::Mode::Answers);
    if (!service.ok()) {
        state.SkipWithError(service.error().c_str());
        return false;
    }
    X11Session& x = *session();
    RunningProgram game(castle + "/drusk", castle,
                        {"DRUSK_SCREEN=sdl", "SDL_AUDIODRIVER=dummy", "DRUSK_SPEECH=" + setting,
                         service.environment()});
    // One deadline covers both the title and the first frame, 30 s for the two together.
    auto deadline = Clock::now() + patience;
    XWindowId window = x.waitForWindow("drusk");
    // Short-circuit order matters: the title colour is awaited only on a found window, and the
    // focus is taken only once the title shows.
    if (!window || !waitForColour(window, testing::flatTitleColour, deadline) || !x.focus(window)) {
        state.SkipWithError(("no title: " + game.err()).c_str());
        return false;
    }
    // Space leaves the title; the first frame is the view at 0, 0 facing east.
    x.tapKey("space");
    if (!waitForColour(window, testing::viewColour(0, 0, east), deadline)) {
        state.SkipWithError(("no first frame: " + game.err()).c_str());
        return false;
    }
    bool speaking = setting == "on";
    // The first frame's words have arrived before the presses begin.
    size_t heard = 0;
    // With speech off no Welcome is awaited, and heard still skips whatever records exist.
    if (speaking && service.waitForSpoken("Welcome", 0, 30000) < 0) {
        state.SkipWithError("the first frame was not said");
        return false;
    }
    heard = service.records().size();
    // Mirrors the game's player: turning it before the press gives the colour the game's next
    // frame should show.
    PlayerState player{0, 0, east};
    for (int i = 0; i < presses; ++i) {
        turnLeft(player);
        x.focus(window);
        // Taken before the press, so the time includes the key's way through the X server.
        Clock::time_point pressed = Clock::now();
        x.pressKey("Left");
        bool shown =
            waitForColour(window, testing::viewColour(0, 0, player.facing), pressed + patience);
        Clock::time_point seen = Clock::now();
        // The key stays down until its frame is seen, so the game gets the press before the
        // release.
        x.releaseKey("Left");
        if (!shown) {
            state.SkipWithError("a key press did not show its frame");
            return false;
        }
        result.toFrame.push_back(millisecondsBetween(pressed, seen));
        if (speaking) {
            // Searches only records from heard on, so an older record of the same facing cannot
            // match; after four left turns the facing repeats.
            int at = service.waitForSpoken(facingName(player.facing), heard, 30000);
            if (at < 0) {
                state.SkipWithError("a turn was not said");
                return false;
            }
            result.toSpeech.push_back(millisecondsBetween(pressed, service.records()[at].at));
            // Moves past the matched record, so the next turn starts its search after it.
            heard = static_cast<size_t>(at) + 1;
        }
        // Varies the gap between 40 and 62 ms with no randomness, so every run presses on the same
        // schedule: i = 0 gives 40, i = 1 gives 47, i = 3 gives 61.
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + (i * 7) % 23));
    }
    x.tapKey("Escape");
    game.wait(30);
    return true;
}

void SpeechKeyToFrameAndToService(benchmark::State& state) {
    for (auto _ : state) {
        Presses off, on;
        // Speech off runs first, then on; timeRun has already reported the error when either
        // fails, so the loop only stops.
        if (!timeRun("off", off, state) || !timeRun("on", on, state)) break;
        double offMedian = quantile(off.toFrame, 0.5);
        double onMedian = quantile(on.toFrame, 0.5);
        double speechMedian = quantile(on.toSpeech, 0.5);
        double speechP95 = quantile(on.toSpeech, 0.95);
        // Manual time is the median press to frame with speech on, in seconds.
        state.SetIterationTime(onMedian / 1000);
        state.counters["frame_off_ms"] = offMedian;
        state.counters["frame_on_ms"] = onMedian;
        state.counters["frame_ratio"] = onMedian / offMedian;
        state.counters["speech_ms"] = speechMedian;
        state.counters["speech_p95_ms"] = speechP95;
        state.counters["speech_over_frame"] = speechMedian / onMedian;
        char line[512];
        std::snprintf(line, sizeof line,
                      "key press to frame over %d turns: median %.2f ms with speech on, %.2f ms "
                      "off (ratio %.2f; goal unchanged, median <= 3 ms)\n"
                      "key press to the text at the speech service: median %.2f ms, 95%% %.2f ms, "
                      "max %.2f ms (goal: 95%% <= 100 ms); %.2f times the key press to frame",
                      presses, onMedian, offMedian, onMedian / offMedian, speechMedian, speechP95,
                      quantile(on.toSpeech, 1.0), speechMedian / onMedian);
        // Kept for runBenchmarksOnPrivateX, which gets the list from main.
        summary().push_back(line);
    }
}
BENCHMARK(SpeechKeyToFrameAndToService)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace drusk

int main(int argc, char** argv) {
    using namespace drusk;
    return runBenchmarksOnPrivateX(argc, argv, session(), summary());
}
