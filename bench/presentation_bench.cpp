// One presentation cycle of the sdl back end (take the display lock, handle
// waiting events, copy all 480 marked rows into the window's texture,
// release), the wake-up an unlock sends, and a whole frame shown, against
// a plain memcpy of the same 1,228,800 bytes. Then how often the window
// thread wakes while nothing happens, without a game controller and with
// one plugged in (SDL's virtual joystick), against the same wait with SDL
// left to read the pad itself. Runs on the X display in DISPLAY, or on a
// private Xvfb when none is set.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench/process_timer.h"
#include "screen/screen.h"
#include "screen/sdl_presenter.h"
#include "virtual_pad.h"
#include "x11_session.h"

namespace drusk {
namespace {

constexpr size_t pageBytes = 640 * 480 * 4;

using Clock = std::chrono::steady_clock;

struct Fixture {
    std::unique_ptr<testing::X11Session> session;
    SdlPresenterHandle presenter;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_PlainCopy(benchmark::State& state) {
    Screen& screen = *currentScreen();
    auto* target = static_cast<uint8_t*>(std::aligned_alloc(16, pageBytes));
    for (auto _ : state) {
        std::memcpy(target, screen.pages[0], pageBytes);
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
    }
    std::free(target);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pageBytes);
}
BENCHMARK(BM_PlainCopy);

void BM_PresentationCycle(benchmark::State& state) {
    Screen& screen = *currentScreen();
    for (auto _ : state) {
        std::memset(screen.changedRows, 1, static_cast<size_t>(screen.height));
        runLockedCycle(*fixture().presenter);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pageBytes);
}
BENCHMARK(BM_PresentationCycle);

// The same cycle with nothing marked: the lock and the event pump alone.
void BM_IdleCycle(benchmark::State& state) {
    for (auto _ : state)
        runLockedCycle(*fixture().presenter);
}
BENCHMARK(BM_IdleCycle);

// What an unlock costs the window thread beyond the copy: the wake event
// pushed, the wait it ends, and a cycle that finds nothing marked.
void BM_WakeCycle(benchmark::State& state) {
    SdlPresenter& presenter = *fixture().presenter;
    for (auto _ : state) {
        wakeSdlPresenter(presenter);
        waitForWindowWork(presenter);
        runLockedCycle(presenter);
    }
}
BENCHMARK(BM_WakeCycle);

// A whole frame to the window: all rows copied and the texture shown.
void BM_CycleAndPresent(benchmark::State& state) {
    Screen& screen = *currentScreen();
    SdlPresenter& presenter = *fixture().presenter;
    for (auto _ : state) {
        std::memset(screen.changedRows, 1, static_cast<size_t>(screen.height));
        runLockedCycle(presenter);
        presentIfChanged(presenter);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pageBytes);
}
BENCHMARK(BM_CycleAndPresent);

// This thread's voluntary and forced context switches so far.
long ownContextSwitches() {
    return bench::contextSwitches("/proc/thread-self");
}

// This thread as the window thread for the given time: cycle, present,
// wait for work, and again.
void runWindowThread(SdlPresenter& presenter, Clock::duration length) {
    Clock::time_point end = Clock::now() + length;
    while (Clock::now() < end) {
        runLockedCycle(presenter);
        presentIfChanged(presenter);
        waitForWindowWork(presenter);
    }
}

enum class Pad { None, Plugged, ReadBySdl };

// The window thread's wake-ups a second while nothing happens. A plugged
// pad is opened and the window given the keyboard focus first, as a player
// with a pad has it; ReadBySdl lets SDL read the pad inside its own wait,
// as the window thread used to.
void idleWakeups(benchmark::State& state, Pad pad) {
    constexpr auto settle = std::chrono::milliseconds(300);
    constexpr auto measured = std::chrono::seconds(5);
    SdlPresenter& presenter = *fixture().presenter;
    testing::X11Session& session = *fixture().session;
    std::unique_ptr<testing::VirtualPad> plugged;
    if (pad != Pad::None) {
        plugged = std::make_unique<testing::VirtualPad>();
        if (!plugged->ok()) return state.SkipWithError(SDL_GetError());
    }
    session.focus(session.waitForWindow(currentScreen()->title));
    runWindowThread(presenter, settle);
    if (pad != Pad::None && !SDL_GetKeyboardFocus())
        return state.SkipWithError("the window did not get the keyboard focus");
    if (pad == Pad::ReadBySdl) SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "1");
    double wakeups = 0;
    for (auto _ : state) {
        long before = ownContextSwitches();
        Clock::time_point start = Clock::now();
        runWindowThread(presenter, measured);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        wakeups = static_cast<double>(ownContextSwitches() - before) / seconds;
        state.SetIterationTime(seconds);
    }
    if (pad == Pad::ReadBySdl) SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    plugged.reset();
    runWindowThread(presenter, settle);  // the pad's removal handled
    state.counters["wakeups_per_s"] = wakeups;
}

void BM_IdleWakeupsNoPad(benchmark::State& state) {
    idleWakeups(state, Pad::None);
}
BENCHMARK(BM_IdleWakeupsNoPad)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdleWakeupsPadPlugged(benchmark::State& state) {
    idleWakeups(state, Pad::Plugged);
}
BENCHMARK(BM_IdleWakeupsPadPlugged)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdleWakeupsPadReadBySdl(benchmark::State& state) {
    idleWakeups(state, Pad::ReadBySdl);
}
BENCHMARK(BM_IdleWakeupsPadReadBySdl)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Prints as usual and keeps each benchmark's time per iteration for the
// ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations == 0) continue;
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
            auto wakeups = run.counters.find("wakeups_per_s");
            if (wakeups != run.counters.end())
                this->wakeups[run.run_name.function_name] = wakeups->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> wakeups;
};

}  // namespace
}  // namespace drusk

int main(int argc, char** argv) {
    using namespace drusk;
    benchmark::Initialize(&argc, argv);
    fixture().session = std::make_unique<testing::X11Session>();
    if (!fixture().session->ok()) {
        std::fprintf(stderr, "no X display: %s\n", fixture().session->error().c_str());
        return 1;
    }
    // The screen's pages and marks without a window thread; the benchmark's
    // own thread drives the window instead.
    if (openMemoryScreen(gameScreenWidth, gameScreenHeight, screenDepth, gameScreenPages,
                         alphaPrimitives) != 0)
        return 1;
    fixture().presenter = createSdlPresenter(*currentScreen(), false);
    if (!fixture().presenter) {
        std::fprintf(stderr, "cannot open an SDL window\n");
        return 1;
    }
    std::printf("renderer: %s\n", presenterRendererName(*fixture().presenter));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fixture().presenter.reset();
    closeScreen();

    auto copy = reporter.times.find("BM_PlainCopy");
    if (copy != reporter.times.end() && copy->second > 0) {
        for (const char* name :
             {"BM_PresentationCycle", "BM_IdleCycle", "BM_WakeCycle", "BM_CycleAndPresent"}) {
            auto cycle = reporter.times.find(name);
            if (cycle == reporter.times.end()) continue;
            std::printf("%s / plain copy of 1,228,800 bytes: %.2f\n", name,
                        cycle->second / copy->second);
        }
    }
    auto readBySdl = reporter.wakeups.find("BM_IdleWakeupsPadReadBySdl");
    for (const char* name : {"BM_IdleWakeupsNoPad", "BM_IdleWakeupsPadPlugged"}) {
        auto measured = reporter.wakeups.find(name);
        if (measured == reporter.wakeups.end()) continue;
        std::printf("%s: window thread %.1f wake-ups a second", name, measured->second);
        if (readBySdl != reporter.wakeups.end() && readBySdl->second > 0) {
            std::printf("; / SDL reading a plugged pad itself (%.1f a second): %.3f",
                        readBySdl->second, measured->second / readBySdl->second);
        }
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
