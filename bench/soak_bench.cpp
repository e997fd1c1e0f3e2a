// A long soak of the real program: random keys and game controller moves
// for minutes on end, the way an impatient player hammers the keyboard and
// the pad, against the sanitizer build, so that a fault that takes
// thousands of frames to show ends the run with the sanitizer's report. It
// measures whether memory stays flat (the resident size after the first
// minute against the size at the end) and whether frames are still drawn
// at the end, from the keyboard and from the pad.
//
//   build/bench/soak_bench [--soak_seconds=600] [--soak_program=PATH] [--soak_seed=N]
//
// The program defaults to the sanitizer build's (build/stages/asan/drusk, with
// the sample castle the build lays out beside it), which the asan stage of
// ./test configures; build it first with
//   cmake --build build/stages/asan --target drusk sample_castle
// It runs on a private 640 by 480 X server and SDL's dummy sound driver.
// Keys go through the X server; the pad is one of SDL's virtual game
// controllers inside the game's process, put there by the soak_pad library
// preloaded into the program (see soak_pad.cpp), which the soak drives
// through a FIFO.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game_window.h"
#include "run_program.h"
#include "temp_dir.h"
#include "x11_session.h"

namespace drusk {
namespace {

using testing::GameClock;
using testing::GameWindow;
using testing::RunningProgram;
using testing::TempDir;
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

// The soak's line to the pad: a FIFO it makes and holds open at both ends,
// so that a command never waits for the game and never meets a closed
// reader once the game has ended.
class PadLine {
  public:
    PadLine() {
        path_ = dir_.path() + "/pad";
        if (::mkfifo(path_.c_str(), 0600) != 0) return;
        fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~PadLine() {
        if (fd_ >= 0) ::close(fd_);
    }
    PadLine(const PadLine&) = delete;
    PadLine& operator=(const PadLine&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // One command of soak_pad.cpp; false when it could not be written.
    bool send(const std::string& command) {
        std::string line = command + "\n";
        return fd_ >= 0 &&
               ::write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }

  private:
    TempDir dir_;
    std::string path_;
    int fd_ = -1;
};

// What the soak does to the game, with how often, out of 1000 actions. The
// pad's come last (see isPadAction).
enum class Action {
    CursorKey,
    Letter,
    Space,
    AltEnter,
    PadDirection,  // a D-pad tap
    PadStick,      // the left stick pushed, fully or part of the way, and let go
    PadButton,     // A or Start
    PadHeld,       // a D-pad direction held until it repeats
    PadReplug,     // the pad taken out and put back
};
struct WeightedAction {
    Action action;
    int weight;
};
// Escape, Ctrl+Alt+F1 and the pad's Back are left out on purpose: they end
// the game. Back ends the soak instead (see endWithBack).
constexpr WeightedAction actions[] = {
    {Action::CursorKey, 560}, {Action::Letter, 200},       {Action::Space, 40},
    {Action::AltEnter, 5},    {Action::PadDirection, 100}, {Action::PadStick, 60},
    {Action::PadButton, 25},  {Action::PadHeld, 5},        {Action::PadReplug, 5},
};

const char* const cursorKeys[] = {"Up", "Down", "Left", "Right"};
const char* const dpadButtons[] = {"dpup", "dpdown", "dpleft", "dpright"};
const char* const enterButtons[] = {"a", "start"};
const char* const stickAxes[] = {"leftx", "lefty"};
constexpr int stickFull = 32767;

// A press is held for a while, as a thumb does; the window thread must see
// it pressed before it is let go, or SDL never reports it.
constexpr int shortestHoldMs = 10, longestHoldMs = 60;
// Past the game's 500 ms repeat delay, for a few repeats.
constexpr int shortestRepeatHoldMs = 550, longestRepeatHoldMs = 900;
constexpr int longestUnpluggedMs = 300;

int randomBetween(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Like a key, the pad speaks to the window with the focus.
bool tapButton(GameWindow& window, PadLine& pad, const std::string& button, int holdMs) {
    focusGameWindow(window);
    bool sent = pad.send("press " + button);
    sleepMs(holdMs);
    return pad.send("release " + button) && sent;
}

bool pushStick(GameWindow& window, PadLine& pad, std::mt19937& random) {
    focusGameWindow(window);
    std::string axis = stickAxes[random() % 2];
    // Mostly all the way; now and then part of the way, around the game's
    // press and release thresholds.
    int value = random() % 4 == 0 ? randomBetween(random, -stickFull, stickFull)
                                  : (random() % 2 ? stickFull : -stickFull);
    bool sent = pad.send("axis " + axis + " " + std::to_string(value));
    sleepMs(randomBetween(random, shortestHoldMs, longestHoldMs));
    return pad.send("axis " + axis + " 0") && sent;
}

// Held until it repeats; now and then the pad is pulled out while held.
bool holdDirection(GameWindow& window, PadLine& pad, std::mt19937& random) {
    focusGameWindow(window);
    std::string button = dpadButtons[random() % 4];
    bool sent = pad.send("press " + button);
    sleepMs(randomBetween(random, shortestRepeatHoldMs, longestRepeatHoldMs));
    if (random() % 3 == 0) return pad.send("unplug") && pad.send("plug") && sent;
    return pad.send("release " + button) && sent;
}

bool replug(PadLine& pad, std::mt19937& random) {
    bool sent = pad.send("unplug");
    sleepMs(randomBetween(random, 0, longestUnpluggedMs));
    return pad.send("plug") && sent;
}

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

bool perform(GameWindow& window, PadLine& pad, Action action, std::mt19937& random) {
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
        case Action::PadDirection:
            return tapButton(window, pad, dpadButtons[random() % 4],
                             randomBetween(random, shortestHoldMs, longestHoldMs));
        case Action::PadStick:
            return pushStick(window, pad, random);
        case Action::PadButton:
            return tapButton(window, pad, enterButtons[random() % 2],
                             randomBetween(random, shortestHoldMs, longestHoldMs));
        case Action::PadHeld:
            return holdDirection(window, pad, random);
        case Action::PadReplug:
            return replug(pad, random);
    }
    return false;
}

bool isPadAction(Action action) {
    return action >= Action::PadDirection;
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
// presses changes the picture: a key leaves the title and the game-over
// picture, a turn shows another view.
bool framesStillDrawn(GameWindow& window, const std::vector<std::function<void()>>& presses) {
    for (const std::function<void()>& press : presses) {
        std::vector<uint32_t> before = fingerprint(window);
        press();
        auto deadline = GameClock::now() + std::chrono::seconds(5);
        while (GameClock::now() < deadline) {
            if (fingerprint(window) != before) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return false;
}

std::vector<std::function<void()>> keyPresses(GameWindow& window) {
    std::vector<std::function<void()>> presses;
    for (const char* key : {"Left", "space", "Left", "Right", "space", "Left"})
        presses.push_back([&window, key] { typeKey(window, key); });
    return presses;
}

std::vector<std::function<void()>> padPresses(GameWindow& window, PadLine& pad) {
    std::vector<std::function<void()>> presses;
    for (const char* button : {"dpleft", "a", "dpleft", "dpright", "start", "dpleft"})
        presses.push_back([&window, &pad, button] { tapButton(window, pad, button, 30); });
    return presses;
}

// Back is Escape: at the title or the game-over picture it only goes on,
// in play it ends the game. Pressed until the game ends, a few times at
// most; the pad is plugged in first, and the game opens it in its own time.
bool endWithBack(RunningProgram& game, GameWindow& window, PadLine& pad) {
    constexpr int presses = 10;
    pad.send("plug");
    for (int i = 0; i < presses; ++i) {
        tapButton(window, pad, "back", 30);
        auto deadline = GameClock::now() + std::chrono::seconds(2);
        while (GameClock::now() < deadline) {
            if (!game.running()) return true;
            sleepMs(20);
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
                             "; build it with: cmake --build build/stages/asan --target drusk "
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
        PadLine pad;
        if (!pad.ok()) {
            state.SkipWithError("no FIFO for the pad");
            return;
        }
        // A small quarantine keeps the sanitizer's own hold on freed memory
        // from passing for growth. The pad library comes first in the
        // program's list of libraries, before the sanitizer's run-time,
        // whose check of that order is turned off: the library replaces
        // none of the functions the run-time does (malloc and the like),
        // only SDL's, so the order changes nothing for it.
        RunningProgram game(s.program, directory,
                            {"DRUSK_SCREEN=sdl", "SDL_AUDIODRIVER=dummy",
                             "ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16:"
                             "verify_asan_link_order=0",
                             std::string("LD_PRELOAD=") + DRUSK_SOAK_PAD_LIBRARY,
                             "DRUSK_SOAK_PAD_FIFO=" + pad.path()});
        GameWindow window{&x};
        if (!findGameWindow(window, GameClock::now() + std::chrono::seconds(60))) {
            state.SkipWithError(("no window: " + game.err()).c_str());
            return;
        }
        std::mt19937 random(s.seed);
        auto start = GameClock::now();
        auto end = start + std::chrono::seconds(s.seconds);
        auto nextSample = start;
        long keys = 0, failedKeys = 0, padActions = 0, failedPadActions = 0;
        long firstMinuteKib = -1, lastKib = -1, highestKib = 0;
        std::vector<long> samplesKib;
        int alive = 1;
        while (GameClock::now() < end && (alive = game.running())) {
            Action action = pickAction(random);
            bool done = perform(window, pad, action, random);
            long& count = isPadAction(action) ? padActions : keys;
            long& failed = isPadAction(action) ? failedPadActions : failedKeys;
            ++count;
            if (!done) ++failed;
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
        bool drawn = framesStillDrawn(window, keyPresses(window));
        bool padDrawn = framesStillDrawn(window, padPresses(window, pad));
        if (firstMinuteKib < 0 && !samplesKib.empty()) firstMinuteKib = samplesKib.front();
        bool endedByBack = endWithBack(game, window, pad);
        if (!endedByBack) {
            typeKey(window, "Escape");
            // The first may only leave the title.
            if (game.running()) typeKey(window, "Escape");
        }
        int status = game.wait(30);

        state.counters["keys"] = static_cast<double>(keys);
        state.counters["keys_per_s"] = static_cast<double>(keys) / seconds;
        state.counters["pad_actions"] = static_cast<double>(padActions);
        state.counters["rss_1min_MiB"] = mib(firstMinuteKib);
        state.counters["rss_end_MiB"] = mib(lastKib);
        state.counters["rss_max_MiB"] = mib(highestKib);
        state.counters["end_over_1min"] =
            firstMinuteKib > 0 ? static_cast<double>(lastKib) / firstMinuteKib : 0;
        state.counters["frames_at_end"] = drawn ? 1 : 0;
        state.counters["pad_frames_at_end"] = padDrawn ? 1 : 0;
        state.counters["ended_by_back"] = endedByBack ? 1 : 0;
        std::printf(
            "soak: %.0f s, %ld keys (%ld not sent), %ld pad actions (%ld not sent), resident "
            "%.1f MiB after 1 min, %.1f MiB at the end (%.3f times), %.1f MiB at most; frames at "
            "the end from keys: %s, from the pad: %s; ended by Back: %s; exit status %d\n",
            seconds, keys, failedKeys, padActions, failedPadActions, mib(firstMinuteKib),
            mib(lastKib), firstMinuteKib > 0 ? static_cast<double>(lastKib) / firstMinuteKib : 0.0,
            mib(highestKib), drawn ? "yes" : "NO", padDrawn ? "yes" : "NO",
            endedByBack ? "yes" : "NO", status);
        std::printf("soak: resident MiB every 10 s:");
        for (long kib : samplesKib)
            std::printf(" %.0f", mib(kib));
        std::printf("\n");
        if (!drawn) state.SkipWithError("no frame was drawn at the end");
        if (!padDrawn) state.SkipWithError("the pad drew no frame at the end");
        if (!endedByBack) state.SkipWithError("Back on the pad did not end the game");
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
