// The real program, measured from outside the way a player meets it, on
// castles written here and on a private 640 by 480 X server (so the full
// screen window shows the picture pixel for pixel):
//  - how long a key press takes to show its frame, against the same road
//    through the screen layer with a responder that answers at once;
//  - how much processor time the play loop takes while nobody presses a
//    key, against the wall clock, beside a bare 100-a-second sleep loop;
//  - how long a castle of 48 rooms takes from exec to its title picture
//    and how much memory it holds then, against cat reading the same
//    picture files and against their size;
//  - how long a key press takes to show the frame of an event that plays a
//    10-minute OGG, and how much the process grows while that plays.
// Each figure is measured in the same run as its reference. Sound goes to
// SDL's dummy driver, which mixes in real time without a device.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_support.h"
#include "bench/process_timer.h"
#include "castle_writer.h"
#include "formats/bmp_writer.h"
#include "formats/module_writer.h"
#include "game/game_data.h"
#include "game/movement.h"
#include "private_x_main.h"
#include "run_program.h"
#include "screen/font.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "temp_dir.h"
#include "tools/castle/castle_audio.h"
#include "x11_session.h"

namespace drusk {
namespace {

using Clock = std::chrono::steady_clock;
using testing::RunningProgram;
using testing::TempDir;
using testing::X11Session;
using testing::XWindowId;

// Mid-picture, clear of the minimap and the panel.
constexpr int probeX = 320;
constexpr int probeY = 240;
constexpr uint32_t titleColour = testing::flatTitleColour;
constexpr uint32_t unreadable = 0xFFFFFFFFu;
constexpr auto probePeriod = std::chrono::microseconds(500);

using testing::viewColour;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t at = static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// What the benchmarks found, printed as a summary at the end.
std::vector<std::string>& summary() {
    static std::vector<std::string> lines;
    return lines;
}

template <typename... Args>
void note(const char* format, Args... args) {
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    summary().push_back(line);
}

X11Session*& session() {
    static X11Session* s = nullptr;
    return s;
}

// A castle on disk: the program, game.txt, the pictures and the music.
struct Castle {
    TempDir dir;
    std::string program;
    std::vector<std::string> pictures;  // every picture file start-up reads
    uint64_t pictureBytes = 0;
    uint64_t dataBytes = 0;  // everything start-up reads: game.txt, music, pictures
};

// Rooms fill the first `rooms` cells in reading order; the start is (0, 0)
// facing east. `events` follow the start line as they are.
std::unique_ptr<Castle> writeCastle(int rooms, bool music, const std::string& events = "") {
    auto castle = std::make_unique<Castle>();
    const std::string& root = castle->dir.path();
    if (!testing::writeCastle(root, testing::roomsCastleText(rooms) + events, &castle->pictures))
        return nullptr;
    for (const std::string& path : castle->pictures)
        castle->pictureBytes += std::filesystem::file_size(path);
    if (music && writeModule(root + "/sfx/castletheme.mo3", castle::castleTheme()) != 0) {
        return nullptr;
    }
    castle->dataBytes = castle->pictureBytes + std::filesystem::file_size(root + "/game.txt");
    if (music) castle->dataBytes += std::filesystem::file_size(root + "/sfx/castletheme.mo3");
    castle->program = root + "/drusk";
    testing::copyExecutable(DRUSK_BINARY, castle->program);
    return castle;
}

const std::vector<std::string> gameEnvironment = {"DRUSK_SCREEN=sdl", "SDL_AUDIODRIVER=dummy"};

XWindowId waitForWindow(const std::string& title, Clock::time_point deadline) {
    X11Session& x = *session();
    while (Clock::now() < deadline) {
        XWindowId window = x.waitForWindow(title, 0);
        if (window) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

// Waits until the window titled `title` shows `colour` at the probe (or at
// the point given); false after the deadline. Reads every half millisecond. The window is looked
// up again when it cannot be read: a renderer that needs other window
// properties makes the window anew while the screen opens.
bool waitForColour(XWindowId& window, const std::string& title, uint32_t colour,
                   Clock::time_point deadline, int atX = probeX, int atY = probeY) {
    X11Session& x = *session();
    while (Clock::now() < deadline) {
        uint32_t shown = x.pixel(window, atX, atY);
        if (shown == colour) return true;
        if (shown == unreadable) {
            XWindowId again = x.waitForWindow(title, 0);
            if (again) window = again;
        }
        std::this_thread::sleep_for(probePeriod);
    }
    return false;
}

// Ends a program started here and waits until its window is gone, so the
// next search cannot find it.
void endGame(std::unique_ptr<RunningProgram>& game) {
    game.reset();
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (session()->waitForWindow("drusk", 0) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

struct Playing {
    std::unique_ptr<RunningProgram> game;
    XWindowId window = 0;
};

// Starts the program and plays it past the title to the first frame.
bool startPlaying(const Castle& castle, Playing& playing, benchmark::State& state) {
    X11Session& x = *session();
    auto deadline = Clock::now() + std::chrono::seconds(60);
    playing.game =
        std::make_unique<RunningProgram>(castle.program, castle.dir.path(), gameEnvironment);
    playing.window = waitForWindow("drusk", deadline);
    if (!playing.window || !waitForColour(playing.window, "drusk", titleColour, deadline)) {
        state.SkipWithError(("no title: " + playing.game->err()).c_str());
        return false;
    }
    x.focus(playing.window);
    x.tapKey("space");
    if (!waitForColour(playing.window, "drusk", viewColour(0, 0, east), deadline)) {
        state.SkipWithError(("no first frame: " + playing.game->err()).c_str());
        return false;
    }
    return true;
}

// The event message's mark: its second line is one full block (code page
// 437 0xDB), drawn in white where the game starts a message's second line,
// so its cell is white only in the event's frames.
constexpr char eventMark = '\xDB';
constexpr int messageLeft = 5;
constexpr int messageTop = 405;
constexpr int eventMarkX = messageLeft + glyphWidth / 2;
constexpr int eventMarkY = messageTop + glyphHeight + glyphHeight / 2;
constexpr uint32_t eventMarkColour = 0x00FFFFFF;

// Presses Left once and measures the press to the moment the window shows
// `expected` at the probe and, with `eventMark`, the event message's mark
// too; in milliseconds, negative when that frame did not come.
double timeLeftPress(XWindowId& window, const std::string& title, uint32_t expected,
                     bool withEventMark) {
    X11Session& x = *session();
    x.focus(window);
    Clock::time_point pressed = Clock::now();
    x.pressKey("Left");
    Clock::time_point deadline = pressed + std::chrono::seconds(10);
    bool shown = waitForColour(window, title, expected, deadline);
    if (shown && withEventMark) {
        shown = waitForColour(window, title, eventMarkColour, deadline, eventMarkX, eventMarkY);
    }
    Clock::time_point seen = Clock::now();
    x.releaseKey("Left");
    return shown ? millisecondsBetween(pressed, seen) : -1;
}

// Pauses of varying length between presses, so that they fall at every
// point of whatever cycles the program runs.
void pauseBetweenPresses(int press) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + (press * 7) % 23));
}

// Presses Left `count` times with pauses of varying length between, so
// that the presses fall at every point of the 10 ms cycles, and measures
// each press to the moment the window shows the colour that
// nextColour(press) names. The times in milliseconds; fewer when a frame
// did not come.
template <typename NextColour>
std::vector<double> timeKeyPresses(XWindowId window, const std::string& title, int count,
                                   NextColour nextColour) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        double ms = timeLeftPress(window, title, nextColour(i), false);
        if (ms < 0) break;
        times.push_back(ms);
        pauseBetweenPresses(i);
    }
    return times;
}

// Key presses into a reference window titled `title` that answers the n-th
// press with colourOf(n).
template <typename ColourOf>
std::vector<double> timeAnsweringWindow(const std::string& title, int count, ColourOf colourOf,
                                        benchmark::State& state) {
    XWindowId window = waitForWindow(title, Clock::now() + std::chrono::seconds(20));
    if (!window) {
        state.SkipWithError(("the window " + title + " did not appear").c_str());
        return {};
    }
    return timeKeyPresses(window, title, count, [&](int i) { return colourOf(i + 1); });
}

// The same road without the game: this process opens the screen with its
// own window, and a responder polls the key queue every millisecond and
// answers each key with a new colour over the whole page.
std::vector<double> timeResponderKeyPresses(int count, benchmark::State& state) {
    if (openScreen(gameScreenWidth, gameScreenHeight, screenDepth, gameScreenPages,
                   fullScreen | alphaPrimitives, anyRefreshRate) != 0) {
        state.SkipWithError("cannot open a window in the benchmark");
        return {};
    }
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    auto colourOf = [](int n) { return 0x00204060u + static_cast<uint32_t>(n % 2) * 0x00404040u; };
    std::thread responder([&] {
        Screen& screen = *currentScreen();
        while (!stop.load()) {
            if (!pollKey().empty()) {
                int n = answered.fetch_add(1) + 1;
                lockScreen();
                std::fill(screenRow(screen, 0, 0), screenRow(screen, 0, 0) + 640 * 480,
                          0xFF000000u | colourOf(n));
                unlockScreen(-1, -1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<double> times = timeAnsweringWindow(currentScreen()->title, count, colourOf, state);
    stop = true;
    responder.join();
    closeScreen();
    return times;
}

// The floor of the road: a plain X client in this process with a window of
// its own, which fills it with a new colour as soon as it reads each key
// press from the server.
std::vector<double> timeXClientKeyPresses(int count, benchmark::State& state) {
    constexpr const char* title = "key responder";
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("the X client cannot connect");
        return {};
    }
    int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask = KeyPressMask | ExposureMask;
    Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, 640, 480, 0,
                                  CopyFromParent, InputOutput, CopyFromParent,
                                  CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, window, title);
    XMapRaised(display, window);
    XFlush(display);
    auto colourOf = [](int n) { return 0x00306090u + static_cast<uint32_t>(n % 2) * 0x00402020u; };
    std::atomic<bool> stop{false};
    std::thread responder([&] {
        int answered = 0;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        while (!stop.load()) {
            if (!XPending(display)) {
                poll(&connection, 1, 20);
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != KeyPress) continue;
            XSetWindowBackground(display, window, colourOf(++answered));
            XClearWindow(display, window);
            XFlush(display);
        }
    });
    std::vector<double> times = timeAnsweringWindow(title, count, colourOf, state);
    stop = true;
    responder.join();
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return times;
}

// The duration of the play loop's 10 ms sleep as this machine gives it.
double loopSleepMilliseconds() {
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        Clock::time_point start = Clock::now();
        sleepMs(10);
        times.push_back(millisecondsBetween(start, Clock::now()));
    }
    return median(times);
}

void KeyPressToFrame(benchmark::State& state) {
    constexpr int presses = 40;
    auto castle = writeCastle(1, false);
    if (!castle) return state.SkipWithError("cannot write the castle");
    for (auto _ : state) {
        std::vector<double> reference = timeResponderKeyPresses(presses, state);
        if (static_cast<int>(reference.size()) < presses) {
            if (!state.error_occurred()) state.SkipWithError("the responder missed a key");
            break;
        }
        std::vector<double> plainX = timeXClientKeyPresses(presses, state);
        if (static_cast<int>(plainX.size()) < presses) {
            if (!state.error_occurred()) state.SkipWithError("the X client missed a key");
            break;
        }
        Playing playing;
        if (!startPlaying(*castle, playing, state)) break;
        PlayerState player{0, 0, east};
        std::vector<Facing> facings;
        for (int i = 0; i < presses; ++i) {
            turnLeft(player);
            facings.push_back(player.facing);
        }
        std::vector<double> game = timeKeyPresses(
            playing.window, "drusk", presses, [&](int i) { return viewColour(0, 0, facings[i]); });
        endGame(playing.game);
        if (static_cast<int>(game.size()) < presses) {
            state.SkipWithError("a key press did not show its frame");
            break;
        }
        double sleep = loopSleepMilliseconds();
        double gameMedian = median(game), referenceMedian = median(reference);
        double plainXMedian = median(plainX);
        state.SetIterationTime(gameMedian / 1000);
        state.counters["game_ms"] = gameMedian;
        state.counters["game_p90_ms"] = quantile(game, 0.9);
        state.counters["responder_ms"] = referenceMedian;
        state.counters["x_client_ms"] = plainXMedian;
        state.counters["ratio"] = gameMedian / referenceMedian;
        state.counters["x_client_ratio"] = gameMedian / plainXMedian;
        state.counters["loop_sleep_ms"] = sleep;
        note(
            "key press to frame: median %.2f ms (90%% %.2f ms, max %.1f ms) over %d presses "
            "(target <= 3 ms)",
            gameMedian, quantile(game, 0.9), quantile(game, 1.0), presses);
        note("  plain X client redrawing on each key press: median %.2f ms (90%% %.2f ms)",
             plainXMedian, quantile(plainX, 0.9));
        note("  same road, responder polling every 1 ms: median %.2f ms (90%% %.2f ms)",
             referenceMedian, quantile(reference, 0.9));
        note(
            "  ratio game / X client: %.2f; game / responder: %.2f; game in loop sleeps "
            "(%.2f ms): %.2f",
            gameMedian / plainXMedian, gameMedian / referenceMedian, sleep, gameMedian / sleep);
    }
}
BENCHMARK(KeyPressToFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A memory figure of /proc/<pid>/status ("VmRSS:", "VmHWM:") in
// kilobytes; -1 when it cannot be read.
long memoryFieldKb(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
    }
    return -1;
}

// Processor time of every thread of a process, by thread id, from the
// scheduler's running time (nanoseconds) rather than the 10 ms ticks of
// stat, so that threads using a fraction of a percent can be told apart.
struct ThreadTime {
    std::string name;
    double seconds = 0;
    long switches = 0;  // voluntary and forced context switches: its wake-ups
};

std::map<int, ThreadTime> threadTimes(int pid) {
    std::map<int, ThreadTime> result;
    std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(taskDir, error)) {
        int tid = std::atoi(entry.path().filename().c_str());
        std::ifstream schedstat(entry.path() / "schedstat");
        double runNs = 0;
        if (!(schedstat >> runNs)) continue;
        std::ifstream comm(entry.path() / "comm");
        ThreadTime t;
        std::getline(comm, t.name);
        t.seconds = runNs / 1e9;
        t.switches = bench::contextSwitches(entry.path().string());
        result[tid] = t;
    }
    return result;
}

// utime + stime of the whole process, as /proc/<pid>/stat gives them.
long processTicks(int pid) {
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14 || number == 15) ticks += std::atol(field.c_str());
    }
    return ticks;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// range(0): 1 with the music playing, 0 without a music file.
void IdlePlayLoop(benchmark::State& state) {
    bool music = state.range(0) != 0;
    constexpr auto window = std::chrono::seconds(10);
    auto castle = writeCastle(1, music);
    if (!castle) return state.SkipWithError("cannot write the castle");
    for (auto _ : state) {
        Playing playing;
        if (!startPlaying(*castle, playing, state)) break;
        // Start-up and the first frame are behind; let the renderer settle.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        int pid = playing.game->pid();
        // Beside it, the least any loop that wakes every 10 ms can cost.
        double floorSeconds = 0;
        std::thread floorLoop([&] {
            double start = threadCpuSeconds();
            auto end = Clock::now() + window;
            while (Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            floorSeconds = threadCpuSeconds() - start;
        });
        std::map<int, ThreadTime> before = threadTimes(pid);
        long processBefore = processTicks(pid);
        Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(window);
        std::map<int, ThreadTime> after = threadTimes(pid);
        long processAfter = processTicks(pid);
        double wall = std::chrono::duration<double>(Clock::now() - start).count();
        floorLoop.join();
        bool stillThere =
            session()->pixel(playing.window, probeX, probeY) == viewColour(0, 0, east);
        endGame(playing.game);
        if (processBefore < 0 || processAfter < 0 || !stillThere) {
            state.SkipWithError("the game did not stay in play");
            break;
        }
        double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
        double total = static_cast<double>(processAfter - processBefore) * tick / wall;
        // By thread: the play loop, the window thread, the sound device
        // thread and whatever else (the renderer's helpers); processor
        // share and wake-ups a second.
        enum { Loop, Window, Sound, Other, Kinds };
        double share[Kinds] = {}, wakes[Kinds] = {};
        for (const auto& [tid, now] : after) {
            auto was = before.find(tid);
            bool seen = was != before.end();
            int kind = tid == pid                           ? Loop
                       : now.name == "drusk-window"         ? Window
                       : now.name.rfind("SDLAudio", 0) == 0 ? Sound
                                                            : Other;
            share[kind] += (now.seconds - (seen ? was->second.seconds : 0)) / wall;
            wakes[kind] +=
                static_cast<double>(now.switches - (seen ? was->second.switches : 0)) / wall;
        }
        double loop = share[Loop], sound = share[Sound], other = share[Window] + share[Other];
        double allWakes = wakes[Loop] + wakes[Window] + wakes[Sound] + wakes[Other];
        state.SetIterationTime(wall);
        state.counters["core_percent"] = 100 * total;
        state.counters["threads_percent"] = 100 * (loop + sound + other);
        state.counters["loop_thread_percent"] = 100 * loop;
        state.counters["sound_percent"] = 100 * sound;
        state.counters["other_percent"] = 100 * other;
        state.counters["floor_percent"] = 100 * floorSeconds / wall;
        state.counters["wakeups_per_s"] = allWakes;
        state.counters["loop_wakeups_per_s"] = wakes[Loop];
        state.counters["window_wakeups_per_s"] = wakes[Window];
        state.counters["sound_wakeups_per_s"] = wakes[Sound];
        note(
            "idle play loop %s music, %.1f s: %.2f %% of one core (stat ticks; target <= 0.3 "
            "%%), %.1f wake-ups a second (target <= 60)",
            music ? "with" : "without", wall, 100 * total, allWakes);
        note(
            "  by thread (scheduler time): main thread (play loop) %.3f %%, sound mixing "
            "%.3f %%, window thread %.3f %%, others %.3f %%; together %.3f %%",
            100 * loop, 100 * sound, 100 * share[Window], 100 * share[Other],
            100 * (loop + sound + other));
        note(
            "  wake-ups a second (context switches): play loop %.1f, window thread %.1f, "
            "sound %.1f, others %.1f",
            wakes[Loop], wakes[Window], wakes[Sound], wakes[Other]);
        note("  a bare 10 ms sleep loop in the same window: %.3f %%, so the game costs %.2f of it",
             100 * floorSeconds / wall, total * wall / floorSeconds);
    }
}
BENCHMARK(IdlePlayLoop)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Runs cat over the files into /dev/null; the wall time from spawn to
// exit.
bool timeCat(const std::vector<std::string>& files, double* milliseconds) {
    std::vector<std::string> arguments = {"cat"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    *milliseconds = bench::timeQuietRun(arguments);
    return *milliseconds >= 0;
}

// VmHWM of /proc/<pid>/status in kilobytes; -1 when it cannot be read.
long peakMemoryKb(int pid) {
    return memoryFieldKb(pid, "VmHWM:");
}

struct StartUpTimes {
    double titleMs = 0;       // spawn to the title picture on the screen
    double firstFrameMs = 0;  // spawn to the first frame, a key pressed as the title showed
    long peakKb = 0;          // after the first frame: every picture decoded
};

// Starts the program and times it from the spawn to its title picture on
// the screen, then presses a key at once and times it to the first frame:
// the views go on decoding while the title shows, and that frame waits for
// what is left. An empty string, or what went wrong.
std::string timeStartUp(const Castle& castle, StartUpTimes* times) {
    auto deadline = Clock::now() + std::chrono::seconds(60);
    Clock::time_point start = Clock::now();
    auto game =
        std::make_unique<RunningProgram>(castle.program, castle.dir.path(), gameEnvironment);
    XWindowId window = waitForWindow("drusk", deadline);
    if (!window) return "no window: " + game->err();
    if (!waitForColour(window, "drusk", titleColour, deadline)) {
        return "no title (the window shows " +
               std::to_string(session()->pixel(window, probeX, probeY)) + "): " + game->err();
    }
    times->titleMs = millisecondsBetween(start, Clock::now());
    X11Session& x = *session();
    x.focus(window);
    x.tapKey("space");
    if (!waitForColour(window, "drusk", viewColour(0, 0, east), deadline))
        return "no first frame: " + game->err();
    times->firstFrameMs = millisecondsBetween(start, Clock::now());
    times->peakKb = peakMemoryKb(game->pid());
    endGame(game);
    return {};
}

// Bytes the process has read so far through read calls (rchar), -1 when
// it cannot be told.
long long bytesRead(int pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") return value;
    }
    return -1;
}

// The same without a window (the in-memory screen): no pixels to watch,
// so the end of loading is the moment the program has read as many bytes
// as its data files hold: the title picture and every view, which decode
// beside the title.
std::string timeStartUpWithoutWindow(const Castle& castle, double* milliseconds, long* peakKb) {
    auto deadline = Clock::now() + std::chrono::seconds(60);
    Clock::time_point start = Clock::now();
    auto game = std::make_unique<RunningProgram>(
        castle.program, castle.dir.path(),
        std::vector<std::string>{"DRUSK_SCREEN=null", "SDL_AUDIODRIVER=dummy"});
    for (;;) {
        long long read = bytesRead(game->pid());
        if (read >= static_cast<long long>(castle.dataBytes)) break;
        if (!game->running() || Clock::now() > deadline) return "no start: " + game->err();
        std::this_thread::sleep_for(probePeriod);
    }
    *milliseconds = millisecondsBetween(start, Clock::now());
    *peakKb = peakMemoryKb(game->pid());
    game.reset();
    return {};
}

// What it costs to get fresh memory for the view pictures and write it
// once, in this process: the least any program that keeps them decoded
// pays, beside the reading.
double freshImageMemoryMilliseconds(int count) {
    constexpr size_t imageBytes = 32 + 640 * 480 * 4;
    std::vector<void*> blocks;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        // Straight from the kernel, as the allocator gets blocks this big
        // for a program that never frees them.
        void* block =
            mmap(nullptr, imageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) break;
        std::memset(block, 0xFF, imageBytes);
        benchmark::DoNotOptimize(block);
        blocks.push_back(block);
    }
    double ms = millisecondsBetween(start, Clock::now());
    for (void* block : blocks)
        munmap(block, imageBytes);
    return ms;
}

void StartUpAllRooms(benchmark::State& state) {
    auto full = writeCastle(mapColumns * mapRows, true);
    auto small = writeCastle(1, true);
    if (!full || !small) return state.SkipWithError("cannot write the castles");
    double catMs = 0, headlessMs = 0;
    long headlessKb = 0;
    StartUpTimes fullRun, smallRun;
    // Every run reads the files from the page cache.
    if (!timeCat(full->pictures, &catMs)) return state.SkipWithError("cat failed");
    std::vector<double> catTimes, fullTimes, smallTimes, headlessTimes, memoryTimes, playableTimes;
    long fullPeakKb = 0, smallPeakKb = 0, headlessPeakKb = 0;
    const int views = 4 * mapColumns * mapRows;
    for (auto _ : state) {
        if (!timeCat(full->pictures, &catMs)) return state.SkipWithError("cat failed");
        std::string failure = timeStartUp(*full, &fullRun);
        if (failure.empty()) failure = timeStartUp(*small, &smallRun);
        if (failure.empty()) failure = timeStartUpWithoutWindow(*full, &headlessMs, &headlessKb);
        if (!failure.empty()) return state.SkipWithError(failure.c_str());
        catTimes.push_back(catMs);
        fullTimes.push_back(fullRun.titleMs);
        playableTimes.push_back(fullRun.firstFrameMs);
        smallTimes.push_back(smallRun.titleMs);
        headlessTimes.push_back(headlessMs);
        memoryTimes.push_back(freshImageMemoryMilliseconds(views));
        fullPeakKb = std::max(fullPeakKb, fullRun.peakKb);
        smallPeakKb = std::max(smallPeakKb, smallRun.peakKb);
        headlessPeakKb = std::max(headlessPeakKb, headlessKb);
        state.SetIterationTime(fullRun.titleMs / 1000);
    }
    double fullMedian = median(fullTimes), smallMedian = median(smallTimes);
    double catMedian = median(catTimes), headlessMedian = median(headlessTimes);
    double memoryMedian = median(memoryTimes);
    double playableMedian = median(playableTimes);
    double filesMb = static_cast<double>(full->pictureBytes) / (1024 * 1024);
    double fullMb = static_cast<double>(fullPeakKb) / 1024;
    double smallMb = static_cast<double>(smallPeakKb) / 1024;
    double headlessMb = static_cast<double>(headlessPeakKb) / 1024;
    state.counters["start_ms"] = fullMedian;
    state.counters["cat_ms"] = catMedian;
    state.counters["ratio"] = fullMedian / catMedian;
    state.counters["first_frame_ms"] = playableMedian;
    state.counters["first_frame_ratio"] = playableMedian / catMedian;
    state.counters["headless_ms"] = headlessMedian;
    state.counters["headless_ratio"] = headlessMedian / catMedian;
    state.counters["peak_MiB"] = fullMb;
    state.counters["files_MiB"] = filesMb;
    state.counters["memory_ratio"] = fullMb / filesMb;
    state.counters["headless_memory_ratio"] = headlessMb / filesMb;
    // Every picture is kept decoded, 4 bytes a pixel: the least memory the
    // game can have.
    double decodedMb = static_cast<double>(full->pictures.size()) * 640 * 480 * 4 / (1024 * 1024);
    state.counters["decoded_MiB"] = decodedMb;
    state.counters["above_decoded_MiB"] = fullMb - decodedMb;
    state.counters["headless_above_decoded_MiB"] = headlessMb - decodedMb;
    note(
        "start-up, 48 rooms (%zu pictures, %.1f MiB): exec to title shown %.0f ms (median of "
        "%zu)",
        full->pictures.size(), filesMb, fullMedian, fullTimes.size());
    note("  cat of the same files to /dev/null: %.0f ms; ratio %.2f (target < 2)", catMedian,
         fullMedian / catMedian);
    note(
        "  a key pressed as the title showed, exec to the first frame (every view decoded): "
        "%.0f ms; ratio to cat %.2f",
        playableMedian, playableMedian / catMedian);
    note(
        "  without a window (DRUSK_SCREEN=null), exec to every file read: %.0f ms; ratio to cat "
        "%.2f",
        headlessMedian, headlessMedian / catMedian);
    note("  one room with a window: %.0f ms, so the 47 more rooms add %.0f ms (%.2f times cat)",
         smallMedian, fullMedian - smallMedian, (fullMedian - smallMedian) / catMedian);
    note("  fresh memory for %d decoded pictures, written once, in this process: %.0f ms", views,
         memoryMedian);
    note(
        "  peak memory (VmHWM) after the first frame: %.1f MiB, %.2f times the files; one "
        "room %.1f MiB",
        fullMb, fullMb / filesMb, smallMb);
    note("  without a window: %.1f MiB, %.2f times the files", headlessMb, headlessMb / filesMb);
    note(
        "  decoded pictures %.1f MiB; peak above them %.1f MiB with a window, %.1f MiB "
        "without (target <= 24)",
        decodedMb, fullMb - decodedMb, headlessMb - decodedMb);
}
BENCHMARK(StartUpAllRooms)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// An event that plays a 10-minute OGG (22050 Hz mono, as long_sound_bench
// plays it) and shows a message, at the north view of the one room: the
// start faces east, so every fourth Left turns there and fires it, and the
// sound starts again each time.
constexpr double longSoundSeconds = 600.0;
constexpr int32_t longSoundRate = 22050;
constexpr double memoryGoalMiB = 8.0;

std::unique_ptr<Castle> writeLongSoundCastle() {
    std::string events = "' the bell\n0,0,n,_,bell,A bell starts to toll, and does not stop.^";
    events += eventMark;
    events += "\n";
    auto castle = writeCastle(1, false, events);
    if (!castle) return nullptr;
    std::ofstream sound(castle->dir.path() + "/sfx/bell.ogg", std::ios::binary);
    sound << testing::toneOggBytes(
        testing::Tone{440.0, longSoundSeconds, longSoundRate, 1, 0.5f, 0.0f});
    return sound ? std::move(castle) : nullptr;
}

void LongSoundEventKeyToFrame(benchmark::State& state) {
    constexpr int eventPresses = 20;
    constexpr int turnsPerEvent = 4;  // Left four times round to the north again
    auto castle = writeLongSoundCastle();
    if (!castle) return state.SkipWithError("cannot write the castle");
    for (auto _ : state) {
        std::vector<double> plainX = timeXClientKeyPresses(eventPresses, state);
        if (static_cast<int>(plainX.size()) < eventPresses) {
            if (!state.error_occurred()) state.SkipWithError("the X client missed a key");
            break;
        }
        Playing playing;
        if (!startPlaying(*castle, playing, state)) break;
        int pid = playing.game->pid();
        // As the idle measurement does: start-up behind, the renderer settled.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        long beforeKb = memoryFieldKb(pid, "VmRSS:");
        long oneSoundKb = -1;
        Clock::time_point firstSound;
        PlayerState player{0, 0, east};
        std::vector<double> event, turn;
        for (int i = 0; i < eventPresses * turnsPerEvent; ++i) {
            turnLeft(player);
            bool fires = player.facing == north;
            double ms =
                timeLeftPress(playing.window, "drusk", viewColour(0, 0, player.facing), fires);
            if (ms < 0) break;
            (fires ? event : turn).push_back(ms);
            if (oneSoundKb < 0 && fires) {
                firstSound = Clock::now();
                // A second into the sound, as long_sound_bench measures it.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                oneSoundKb = memoryFieldKb(pid, "VmRSS:");
            }
            pauseBetweenPresses(i);
        }
        long allSoundsKb = memoryFieldKb(pid, "VmRSS:");
        double playedSeconds = millisecondsBetween(firstSound, Clock::now()) / 1000;
        endGame(playing.game);
        if (static_cast<int>(event.size()) < eventPresses || beforeKb < 0 || oneSoundKb < 0 ||
            allSoundsKb < 0) {
            state.SkipWithError("a key press did not show its frame");
            break;
        }
        double eventMedian = median(event), plainXMedian = median(plainX);
        double oneSoundMiB = static_cast<double>(oneSoundKb - beforeKb) / 1024;
        double allSoundsMiB = static_cast<double>(allSoundsKb - beforeKb) / 1024;
        state.SetIterationTime(eventMedian / 1000);
        state.counters["event_ms"] = eventMedian;
        state.counters["event_p90_ms"] = quantile(event, 0.9);
        state.counters["turn_ms"] = median(turn);
        state.counters["x_client_ms"] = plainXMedian;
        state.counters["x_client_ratio"] = eventMedian / plainXMedian;
        state.counters["rss_growth_MiB"] = oneSoundMiB;
        state.counters["rss_growth_all_MiB"] = allSoundsMiB;
        note(
            "event playing a 10-minute OGG, key press to the turned view with the event's text: "
            "median %.2f ms (90%% %.2f ms, max %.1f ms) over %d presses (target <= 5 ms)",
            eventMedian, quantile(event, 0.9), quantile(event, 1.0), eventPresses);
        note("  plain X client redrawing on each key press: median %.2f ms (90%% %.2f ms)",
             plainXMedian, quantile(plainX, 0.9));
        note("  turns without the event in the same game: median %.2f ms (90%% %.2f ms)",
             median(turn), quantile(turn, 0.9));
        note("  ratio event / X client: %.2f", eventMedian / plainXMedian);
        note(
            "  memory (VmRSS) a second after the sound started: %+.1f MiB (target <= %.0f MiB); "
            "with %d copies started over %.0f s: %+.1f MiB",
            oneSoundMiB, memoryGoalMiB, eventPresses, playedSeconds, allSoundsMiB);
    }
}
BENCHMARK(LongSoundEventKeyToFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace drusk

int main(int argc, char** argv) {
    using namespace drusk;
    // The program under test draws through SDL on that server.
    setenv("DRUSK_SCREEN", "sdl", 1);
    return runBenchmarksOnPrivateX(argc, argv, session(), summary());
}
