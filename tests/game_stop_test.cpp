// Ways the running game is ended from outside: stop signals in every
// display mode, the X server going away under it or no longer answering,
// its window destroyed by another program, and AltGr+F1 on layouts that
// have AltGr; and a display that fails the first connection. The real
// program plays the sample castle.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "flaky_display.h"
#include "run_program.h"
#include "temp_dir.h"
#include "x11_session.h"

namespace drusk {
namespace {

using testing::FlakyDisplay;
using testing::RunningProgram;
using testing::TempDir;
using testing::X11Session;

constexpr int signalExitBase = 128;
constexpr unsigned spaceKeycode = 65;
constexpr unsigned f1Keycode = 67;
constexpr unsigned rightAltKeycode = 108;
constexpr unsigned escapeKeycode = 9;
constexpr unsigned leftKeycode = 113;

// Long enough for a loaded machine and the sanitizer builds; a game that
// has not ended by then hangs.
constexpr int endPatienceSeconds = 30;

// The windowing libraries keep allocations to the end of the process,
// which a sanitizer build would report as the program's leaks.
const std::string noLeakCheck = "ASAN_OPTIONS=detect_leaks=0";

bool waitFor(const std::function<bool()>& condition, int seconds = 30) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

std::string procFile(int pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// True once the process has handlers for all three stop signals: from then
// on a signal cannot end it by the default action.
bool catchesStopSignals(int pid) {
    return testing::catchesSignals(pid, {SIGINT, SIGTERM, SIGHUP});
}

// SDL's sound device thread runs once the game's sound is up.
bool soundRunning(int pid) {
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        if (procFile(pid, "task/" + task.path().filename().string() + "/comm")
                .rfind("SDLAudio", 0) == 0) {
            return true;
        }
    }
    return false;
}

// The middle pixel of the picture the window shows; 0 while it is black
// (the screen before the title) or cannot be read.
uint32_t shownMiddle(X11Session& x, testing::XWindowId window) {
    testing::Capture shot = x.capturePicture(window, 640, 480);
    return shot.pixels.empty() ? 0 : shot.at(320, 240);
}

class GameStop : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        castle = std::make_unique<TempDir>();
        for (const char* part : {"game.txt", "img", "sfx"}) {
            std::filesystem::copy(std::string(DRUSK_CASTLE_DIR) + "/" + part,
                                  castle->path() + "/" + part,
                                  std::filesystem::copy_options::recursive);
        }
        testing::copyExecutable(DRUSK_BINARY, castle->path() + "/drusk");
    }
    static void TearDownTestSuite() { castle.reset(); }

    static std::unique_ptr<RunningProgram> start(std::vector<std::string> environment) {
        environment.push_back(noLeakCheck);
        return std::make_unique<RunningProgram>(castle->path() + "/drusk", castle->path(),
                                                environment);
    }

    static std::unique_ptr<TempDir> castle;
};

std::unique_ptr<TempDir> GameStop::castle;

enum class Mode { NullScreenSilent, NullScreenWithSound, SdlScreen };

struct SignalCase {
    Mode mode;
    int signalNumber;
    const char* name;
};

class GameStopSignal : public GameStop, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(GameStopSignal, EndsThroughTheShutDownWithStatus128PlusTheSignal) {
    const SignalCase& c = GetParam();
    std::unique_ptr<X11Session> x;
    std::vector<std::string> environment;
    switch (c.mode) {
        case Mode::NullScreenSilent:
            environment = {"DRUSK_SCREEN=null", "SDL_AUDIODRIVER=no-such-driver"};
            break;
        case Mode::NullScreenWithSound:
            environment = {"DRUSK_SCREEN=null", "SDL_AUDIODRIVER=dummy"};
            break;
        case Mode::SdlScreen:
            x = std::make_unique<X11Session>();
            ASSERT_TRUE(x->ok()) << x->error();
            environment = {"DRUSK_SCREEN=sdl", "SDL_AUDIODRIVER=dummy"};
            break;
    }
    auto game = start(environment);
    ASSERT_TRUE(waitFor([&] { return catchesStopSignals(game->pid()); })) << game->err();
    if (c.mode != Mode::NullScreenSilent) {
        // The case that hung: SDL's sound start put handlers in place that
        // nobody served.
        ASSERT_TRUE(waitFor([&] { return soundRunning(game->pid()); })) << game->err();
    }
    if (c.mode == Mode::SdlScreen) {
        ASSERT_NE(x->waitForWindow("drusk"), 0u);
    }
    ASSERT_EQ(kill(game->pid(), c.signalNumber), 0);
    EXPECT_EQ(game->wait(endPatienceSeconds), signalExitBase + c.signalNumber) << game->err();
    EXPECT_EQ(game->err(), "");
    if (c.mode == Mode::SdlScreen) {
        // The server takes the window down once it has seen the program go.
        EXPECT_TRUE(x->waitForNoWindow("drusk")) << "the window is closed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryMode, GameStopSignal,
    ::testing::Values(SignalCase{Mode::NullScreenSilent, SIGINT, "NullSilentInt"},
                      SignalCase{Mode::NullScreenSilent, SIGTERM, "NullSilentTerm"},
                      SignalCase{Mode::NullScreenSilent, SIGHUP, "NullSilentHup"},
                      SignalCase{Mode::NullScreenWithSound, SIGINT, "NullSoundInt"},
                      SignalCase{Mode::NullScreenWithSound, SIGTERM, "NullSoundTerm"},
                      SignalCase{Mode::NullScreenWithSound, SIGHUP, "NullSoundHup"},
                      SignalCase{Mode::SdlScreen, SIGINT, "SdlInt"},
                      SignalCase{Mode::SdlScreen, SIGTERM, "SdlTerm"},
                      SignalCase{Mode::SdlScreen, SIGHUP, "SdlHup"}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

TEST_F(GameStop, DisplayGoingAwayEndsWithOneLineAndStatus1) {
    for (bool playing : {false, true}) {
        X11Session x(1024, 768, X11Session::Server::Private);
        ASSERT_TRUE(x.ok()) << x.error();
        auto game = start({"DRUSK_SCREEN=sdl", "SDL_AUDIODRIVER=dummy"});
        testing::XWindowId window = x.waitForWindow("drusk");
        ASSERT_NE(window, 0u) << game->err();
        uint32_t title = 0;
        ASSERT_TRUE(waitFor([&] { return (title = shownMiddle(x, window)) != 0; }))
            << "the title never showed";
        if (playing) {
            ASSERT_TRUE(x.focus(window)) << x.error();
            x.tapKeycode(spaceKeycode);
            ASSERT_TRUE(waitFor([&] {
                uint32_t shown = shownMiddle(x, window);
                return shown != 0 && shown != title;
            })) << "play never started";
        }
        ASSERT_TRUE(x.killServer());
        EXPECT_EQ(game->wait(endPatienceSeconds), 1)
            << (playing ? "playing: " : "at the title: ") << game->err();
        EXPECT_EQ(game->err(), "drusk: the connection to the display was lost\n");
    }
}

// Shows the title in the game's window on a private server; with playing,
// also starts play with a key.
struct ShownGame {
    std::unique_ptr<RunningProgram> game;
    testing::XWindowId window = 0;
};

class GameStopWindow : public GameStop {
  protected:
    void SetUp() override { ASSERT_TRUE(x.ok()) << x.error(); }

    void showTitle(ShownGame& shown, bool playing) {
        shown.game = start({"DRUSK_SCREEN=sdl", "SDL_AUDIODRIVER=dummy"});
        shown.window = x.waitForWindow("drusk");
        ASSERT_NE(shown.window, 0u) << shown.game->err();
        uint32_t title = 0;
        ASSERT_TRUE(waitFor([&] { return (title = shownMiddle(x, shown.window)) != 0; }))
            << "the title never showed";
        if (!playing) return;
        ASSERT_TRUE(x.focus(shown.window)) << x.error();
        x.tapKeycode(spaceKeycode);
        ASSERT_TRUE(waitFor([&] {
            uint32_t now = shownMiddle(x, shown.window);
            return now != 0 && now != title;
        })) << "play never started";
    }

    X11Session x{1024, 768, X11Session::Server::Private};
};

// Without its window no key can reach the game, so a window destroyed by
// another program (xdotool windowclose) ends it as a lost display does.
TEST_F(GameStopWindow, WindowDestroyedByAnotherProgramEndsWithOneLineAndStatus1) {
    for (bool playing : {false, true}) {
        ShownGame shown;
        ASSERT_NO_FATAL_FAILURE(showTitle(shown, playing));
        x.destroyWindow(shown.window);
        const char* when = playing ? "playing: " : "at the title: ";
        EXPECT_EQ(shown.game->wait(endPatienceSeconds), 1) << when << shown.game->err();
        EXPECT_EQ(shown.game->err(), "drusk: the window was destroyed by another program\n")
            << when;
    }
}

class GameStopFrozenServer : public GameStopWindow,
                             public ::testing::WithParamInterface<SignalCase> {};

// A server that takes requests and answers none holds the window thread in
// whatever call waits for an answer; the shut-down leaves it there after a
// short while instead of waiting with it.
TEST_P(GameStopFrozenServer, EndsWithinTheBoundWithTheSignalsStatus) {
    ShownGame shown;
    ASSERT_NO_FATAL_FAILURE(showTitle(shown, false));
    ASSERT_TRUE(x.freezeServer());
    ASSERT_EQ(kill(shown.game->pid(), GetParam().signalNumber), 0);
    EXPECT_EQ(shown.game->wait(endPatienceSeconds), signalExitBase + GetParam().signalNumber)
        << shown.game->err();
    EXPECT_TRUE(x.thawServer());
}

INSTANTIATE_TEST_SUITE_P(StopSignals, GameStopFrozenServer,
                         ::testing::Values(SignalCase{Mode::SdlScreen, SIGINT, "Int"},
                                           SignalCase{Mode::SdlScreen, SIGTERM, "Term"},
                                           SignalCase{Mode::SdlScreen, SIGHUP, "Hup"}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

// A connection that fails once (a server resetting as its last client
// leaves refuses it) is tried again: the game still opens full screen.
TEST_F(GameStopWindow, DisplayFailingTheFirstConnectionStillOpensFullScreen) {
    FlakyDisplay flaky(x.displayName());
    ASSERT_TRUE(flaky.ok()) << flaky.error();
    auto game = start({"DRUSK_SCREEN=sdl", "SDL_AUDIODRIVER=dummy", "DISPLAY=" + flaky.name()});
    testing::XWindowId window = x.waitForWindow("drusk");
    if (window == 0u) {
        // The game's message, when it ended without a window, says why.
        int status = game->wait(endPatienceSeconds);
        FAIL() << "no window; the game ended with " << status << ": " << game->err()
               << " (connections refused " << flaky.refused() << ")";
    }
    EXPECT_EQ(flaky.refused(), 1);
    testing::WindowGeometry shape = x.geometry(window);
    EXPECT_EQ(shape.width, 1024);
    EXPECT_EQ(shape.height, 768);
    ASSERT_TRUE(x.focus(window)) << x.error();
    x.tapKeycode(spaceKeycode);
    x.tapKeycode(escapeKeycode);
    EXPECT_EQ(game->wait(endPatienceSeconds), 0) << game->err();
}

// A write to a connection whose other end has gone (a display server that
// drops the game as it connects, a reader of its output that left) fails
// instead of ending the game without a word.
TEST_F(GameStop, ABrokenConnectionsSignalDoesNotEndTheGame) {
    auto game = start({"DRUSK_SCREEN=null", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(waitFor([&] { return catchesStopSignals(game->pid()); })) << game->err();
    EXPECT_TRUE(testing::ignoresSignal(game->pid(), SIGPIPE));
    ASSERT_EQ(kill(game->pid(), SIGPIPE), 0);
    // Had SIGPIPE ended the game, its status would say so, not SIGTERM's.
    ASSERT_EQ(kill(game->pid(), SIGTERM), 0);
    EXPECT_EQ(game->wait(endPatienceSeconds), signalExitBase + SIGTERM) << game->err();
}

// Threads take the stack limit as their stack size; one larger than the
// address space leaves the process unable to make any (as a process at its
// limits is), while its own main thread runs on.
constexpr unsigned long long stackPastTheAddressSpace = 1ull << 46;

// Without a window thread there is no window; the game says so in one line
// instead of aborting.
TEST_F(GameStopWindow, NoThreadToBeHadEndsWithOneLineAndStatus1) {
    testing::ProgramRun run = testing::runProgram(
        "/usr/bin/prlimit", castle->path(),
        {"DRUSK_SCREEN=sdl", "SDL_AUDIODRIVER=dummy", noLeakCheck}, 20,
        {"--stack=" + std::to_string(stackPastTheAddressSpace), castle->path() + "/drusk"});
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(run.err,
              "drusk: no display could be opened (tried: sdl). Set DRUSK_SCREEN=null to run "
              "without one.\n");
    EXPECT_EQ(x.waitForWindow("drusk", 0), 0u);
}

struct LayoutCase {
    const char* layout;
    bool rightAltIsAltGr;
};

class GameStopAltGr : public GameStop, public ::testing::WithParamInterface<LayoutCase> {};

// Under X, Ctrl+Alt+F1 belongs to the server; AltGr+F1 is the way to press
// the exit key. Where the right Alt is plain Alt, it does nothing.
TEST_P(GameStopAltGr, AltGrF1EndsTheGame) {
    X11Session x(1024, 768, X11Session::Server::Private);
    ASSERT_TRUE(x.ok()) << x.error();
    ASSERT_TRUE(x.setKeyboardLayout(GetParam().layout));
    auto game = start({"DRUSK_SCREEN=sdl", "SDL_AUDIODRIVER=dummy"});
    testing::XWindowId window = x.waitForWindow("drusk");
    ASSERT_NE(window, 0u) << game->err();
    // The whole title, as it stays: two reads alike and not black.
    testing::Capture title, previous;
    ASSERT_TRUE(waitFor([&] {
        previous = std::move(title);
        title = x.capturePicture(window, 640, 480);
        return !title.pixels.empty() && title.at(320, 240) != 0 && title.pixels == previous.pixels;
    })) << "the title never showed";
    ASSERT_TRUE(x.focus(window)) << x.error();
    x.tapKeycode(spaceKeycode);  // ends the title's wait; queued keys keep their order
    x.tapKeycode(f1Keycode, {rightAltKeycode});
    if (GetParam().rightAltIsAltGr) {
        EXPECT_EQ(game->wait(endPatienceSeconds), 0) << game->err();
        return;
    }
    // Keys are taken one per pass in typing order, so once a turn typed
    // after AltGr+F1 shows, AltGr+F1 has been taken, and the game must
    // still run.
    testing::Capture firstFrame;
    ASSERT_TRUE(waitFor([&] {
        firstFrame = x.capturePicture(window, 640, 480);
        return !firstFrame.pixels.empty() && firstFrame.pixels != title.pixels;
    })) << "play never started";
    ASSERT_TRUE(x.focus(window)) << x.error();
    x.tapKeycode(leftKeycode);
    ASSERT_TRUE(waitFor([&] {
        testing::Capture now = x.capturePicture(window, 640, 480);
        return !game->running() || (!now.pixels.empty() && now.pixels != firstFrame.pixels);
    })) << "the turn typed after AltGr+F1 never showed";
    EXPECT_TRUE(game->running()) << game->err();
    ASSERT_TRUE(x.focus(window)) << x.error();
    x.tapKeycode(escapeKeycode);
    EXPECT_EQ(game->wait(endPatienceSeconds), 0) << game->err();
}

INSTANTIATE_TEST_SUITE_P(Layouts, GameStopAltGr,
                         ::testing::Values(LayoutCase{"us", false}, LayoutCase{"de", true},
                                           LayoutCase{"fr", true}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.layout);
                         });

}  // namespace
}  // namespace drusk
