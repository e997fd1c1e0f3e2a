// A long soak of the real program: random keys for minutes on end, the way
// an impatient player hammers the keyboard, against the sanitizer build, so
// that a fault that takes thousands of frames to show ends the run with the
// sanitizer's report. It measures whether memory stays flat (the resident
// size after the first minute against the size at the end) and whether
// frames are still drawn at the end.
//
//   build/bench/soak_bench [--soak_seconds=600] [--soak_program=PATH] [--soak_seed=N]
//
// The program defaults to the sanitizer build's (build-sanitize/drusk, with
// the sample castle the build lays out beside it); build it first with
//   cmake --build build-sanitize --target drusk sample_castle
// It runs on a private 640 by 480 X server and SDL's dummy sound driver.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/game_window.h"
#include "tests/run_program.h"
#include "tests/x11_session.h"

namespace drusk {
namespace {

using testing::GameClock;
using testing::GameWindow;
using testing::RunningProgram;
using testing::X11Session;

struct SoakSettings {
    int seconds = 600;
    std::string program = DRUSK_SOAK_PROGRAM;
    unsigned seed = 1;
};

SoakSettings& settings() {
    static SoakSettings s;
    return s;
}

// What the soak does to the game, with how often, out of 1000 actions.
enum class Action { CursorKey, Letter, Space, AltEnter };
struct WeightedAction {
    Action action;
    int weight;
};
// Game controller buttons and sticks (the D-pad and stick as cursor keys,
// A/Start as Enter, Back as Escape) belong in this table once the game
// reads controllers: an action that drives SDL's virtual joystick in the
// game's process cannot be sent through the X server, so it needs the
// controller layer's own test hook. Escape and Ctrl+Alt+F1 are left out on
// purpose: they end the game.
constexpr WeightedAction actions[] = {
    {Action::CursorKey, 700},
    {Action::Letter, 250},
    {Action::Space, 45},
    {Action::AltEnter, 5},
};

const char* const cursorKeys[] = {"Up", "Down", "Left", "Right"};

Action pickAction(std::mt19937& random) {
    int total = 0;
    for (const WeightedAction& a : actions)
        total += a.weight;
    int roll = std::uniform_int_distribution<int>(0, total - 1)(random);
    for (const WeightedAction& a : actions) {
        if (roll < a.weight) return a.action;
        roll -= a.weight;
    }
    return Action::CursorKey;
}

bool perform(GameWindow& window, Action action, std::mt19937& random) {
    switch (action) {
        case Action::CursorKey:
            return typeKey(window, cursorKeys[random() % 4]);
        case Action::Letter: {
            std::string letter(1, static_cast<char>('a' + random() % 26));
            bool shifted = random() % 4 == 0;
            return typeKey(
                window, letter,
                shifted ? std::vector<std::string>{"Shift_L"} : std::vector<std::string>{});
        }
        case Action::Space:
            return typeKey(window, "space");
        case Action::AltEnter:
            return typeKey(window, "Return", {"Alt_L"});
    }
    return false;
}

// A cheap fingerprint of the picture: a grid of pixels outside the minimap.
std::vector<uint32_t> fingerprint(GameWindow& window) {
    std::vector<uint32_t> pixels;
    for (int y = 100; y < 480; y += 76) {
        for (int x = 80; x < 640; x += 112)
            pixels.push_back(testing::picturePixel(window, x, y));
    }
    return pixels;
}

// Whichever state the game is in (title, play, game over), one of a few
// keys changes the picture: a key leaves the title and the game-over
// picture, a turn shows another view.
bool framesStillDrawn(GameWindow& window) {
    for (const char* key : {"Left", "space", "Left", "Right", "space", "Left"}) {
        std::vector<uint32_t> before = fingerprint(window);
        typeKey(window, key);
        auto deadline = GameClock::now() + std::chrono::seconds(5);
        while (GameClock::now() < deadline) {
            if (fingerprint(window) != before) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return false;
}

double mib(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

void RandomKeySoak(benchmark::State& state) {
    const SoakSettings& s = settings();
    if (!std::filesystem::exists(s.program)) {
        state.SkipWithError(("no program at " + s.program +
                             "; build it with: cmake --build build-sanitize --target drusk "
                             "sample_castle")
                                .c_str());
        return;
    }
    X11Session x(640, 480);
    if (!x.ok()) {
        state.SkipWithError(x.error().c_str());
        return;
    }
    std::string directory = std::filesystem::path(s.program).parent_path().string();
    for (auto _ : state) {
        // A small quarantine keeps the sanitizer's own hold on freed memory
        // from passing for growth.
        RunningProgram game(s.program, directory,
                            {"DRUSK_SCREEN=sdl", "SDL_AUDIODRIVER=dummy",
                             "ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16"});
        GameWindow window{&x};
        if (!findGameWindow(window, GameClock::now() + std::chrono::seconds(60))) {
            state.SkipWithError(("no window: " + game.err()).c_str());
            return;
        }
        std::mt19937 random(s.seed);
        auto start = GameClock::now();
        auto end = start + std::chrono::seconds(s.seconds);
        auto nextSample = start;
        long keys = 0, failedKeys = 0;
        long firstMinuteKib = -1, lastKib = -1, highestKib = 0;
        std::vector<long> samplesKib;
        int alive = 1;
        while (GameClock::now() < end && (alive = game.running())) {
            if (!perform(window, pickAction(random), random)) ++failedKeys;
            ++keys;
            // From a burst to a slow walk: pauses of 0 to 60 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 61));
            if (GameClock::now() >= nextSample) {
                long rss = testing::processMemoryKib(game.pid(), "VmRSS");
                if (rss > 0) {
                    samplesKib.push_back(rss);
                    lastKib = rss;
                    highestKib = std::max(highestKib, rss);
                    if (firstMinuteKib < 0 && GameClock::now() - start >= std::chrono::seconds(60))
                        firstMinuteKib = rss;
                }
                nextSample += std::chrono::seconds(10);
            }
        }
        double seconds = std::chrono::duration<double>(GameClock::now() - start).count();
        state.SetIterationTime(seconds);
        if (!alive) {
            state.SkipWithError(("the game ended during the soak: " + game.err()).c_str());
            return;
        }
        bool drawn = framesStillDrawn(window);
        if (firstMinuteKib < 0 && !samplesKib.empty()) firstMinuteKib = samplesKib.front();
        typeKey(window, "Escape");
        typeKey(window, "Escape");  // the first may only leave the title
        int status = game.wait(30);

        state.counters["keys"] = static_cast<double>(keys);
        state.counters["keys_per_s"] = static_cast<double>(keys) / seconds;
        state.counters["rss_1min_MiB"] = mib(firstMinuteKib);
        state.counters["rss_end_MiB"] = mib(lastKib);
        state.counters["rss_max_MiB"] = mib(highestKib);
        state.counters["end_over_1min"] =
            firstMinuteKib > 0 ? static_cast<double>(lastKib) / firstMinuteKib : 0;
        state.counters["frames_at_end"] = drawn ? 1 : 0;
        std::printf(
            "soak: %.0f s, %ld keys (%ld not sent), resident %.1f MiB after 1 min, %.1f MiB "
            "at the end (%.3f times), %.1f MiB at most; frames at the end: %s; exit "
            "status %d\n",
            seconds, keys, failedKeys, mib(firstMinuteKib), mib(lastKib),
            firstMinuteKib > 0 ? static_cast<double>(lastKib) / firstMinuteKib : 0.0,
            mib(highestKib), drawn ? "yes" : "NO", status);
        std::printf("soak: resident MiB every 10 s:");
        for (long kib : samplesKib)
            std::printf(" %.0f", mib(kib));
        std::printf("\n");
        if (!drawn) state.SkipWithError("no frame was drawn at the end");
        if (status != 0)
            state.SkipWithError(
                ("exit status " + std::to_string(status) + ": " + game.err()).c_str());
    }
}

BENCHMARK(RandomKeySoak)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Takes the soak's own options out of the command line.
void takeSoakOptions(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--soak_seconds=", 15) == 0) {
            settings().seconds = std::max(1, std::atoi(a + 15));
        } else if (std::strncmp(a, "--soak_program=", 15) == 0) {
            settings().program = a + 15;
        } else if (std::strncmp(a, "--soak_seed=", 12) == 0) {
            settings().seed = static_cast<unsigned>(std::strtoul(a + 12, nullptr, 10));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

}  // namespace
}  // namespace drusk

int main(int argc, char** argv) {
    drusk::takeSoakOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
