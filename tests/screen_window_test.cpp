// The sdl back end with a real window on an X display: what the window
// shows, the keys it queues, its close button and the switch between full
// screen and window.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game_window.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "screen/screen_backend.h"
#include "screen/sdl_driver_choice.h"
#include "x11_session.h"

namespace drusk {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Capture;
using testing::differingPixels;
using testing::X11Session;
using testing::XWindowId;

// 640 by 480 doubled is 1280 by 960, leaving (1024 - 960) / 2 = 32 black rows above and below.
constexpr int desktopWidth = 1280;
constexpr int desktopHeight = 1024;
// The limit for every wait loop below.
constexpr auto patience = std::chrono::seconds(20);

// A picture where neighbouring pixels differ and the alpha byte varies, to
// show that alpha never reaches the display.
void drawPattern(uint32_t seed) {
    // The pattern is drawn between a lock and unlockScreen(-1, -1), which marks every row.
    lockScreen();
    Screen& screen = *currentScreen();
    for (int y = 0; y < screen.height; ++y) {
        uint32_t* row = screenRow(screen, screen.drawingPage, y);
        for (int x = 0; x < screen.width; ++x) {
            // x, y and seed are each multiplied by a constant and XORed, so neighbouring pixels
            // differ and each seed gives a different picture.
            uint32_t hash = (static_cast<uint32_t>(x) * 2654435761u) ^
                            (static_cast<uint32_t>(y) * 40503u) ^ (seed * 97u);
            // The low 24 bits carry the colour; the top byte comes from hash * 31, so alpha varies
            // apart from the colour.
            row[x] = ((hash * 31u) << 24) | (hash & 0x00FFFFFF);
        }
    }
    unlockScreen(-1, -1);
}

// Callers take displayLock() first, so the page cannot change mid-copy.
std::vector<uint32_t> shownPage() {
    Screen& screen = *currentScreen();
    std::vector<uint32_t> pixels;
    for (int y = 0; y < screen.height; ++y) {
        const uint32_t* row = screenRow(screen, screen.shownPage, y);
        for (int x = 0; x < screen.width; ++x)
            pixels.push_back(row[x] & 0x00FFFFFF);
    }
    return pixels;
}

class ScreenWindow : public ::testing::Test {
  protected:
    // One X session serves the whole suite; each test opens and closes its own screen in it.
    static void SetUpTestSuite() {
        session = std::make_unique<X11Session>(desktopWidth, desktopHeight);
    }
    static void TearDownTestSuite() { session.reset(); }

    // Order matters: check the session, open full screen, insist on the sdl back end, find the
    // window by the program's own title, then drop keys left from earlier tests.
    void SetUp() override {
        ASSERT_TRUE(session->ok()) << session->error();
        ASSERT_EQ(openWindowScreen(gameScreenWidth, gameScreenHeight, screenDepth, gameScreenPages,
                                   fullScreen | alphaPrimitives, anyRefreshRate),
                  0);
        ASSERT_STREQ(currentScreen()->backend->name, "sdl");
        title = testing::ownWindowTitle();
        window = session->waitForWindow(title);
        ASSERT_NE(window, 0u) << "no window titled " << title;
        drainKeys();
    }
    void TearDown() override {
        closeScreen();
        // Drops keys that arrived during or after closing, so the next test starts with an empty
        // queue.
        drainKeys();
        // The next test must not find this window, on its way out, as its
        // own.
        if (!title.empty()) {
            EXPECT_TRUE(session->waitForNoWindow(title)) << "the window stays after closing";
        }
    }

    static void drainKeys() {
        // An empty KeyString means the queue is empty.
        while (!pollKey().empty()) {
        }
    }

    // The window of our title with the given size, waiting for a switch to
    // replace the old one.
    XWindowId waitForWindowOfSize(int width, int height) {
        // Polls by title and size, because during a switch the old window may still carry the
        // title at its old size.
        Clock::time_point deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            XWindowId found = session->waitForWindow(title, 200);
            if (found) {
                testing::WindowGeometry size = session->geometry(found);
                if (size.width == width && size.height == height) return found;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // 0 means no window of that size appeared within patience.
        return 0;
    }

    // True once the window shows exactly the shown page.
    bool waitUntilShown(XWindowId shownWindow, int* lastDifference = nullptr) {
        // The expected picture is copied once, under the display lock, so it is a consistent page.
        std::vector<uint32_t> expected = [] {
            std::lock_guard<std::recursive_mutex> hold(displayLock());
            return shownPage();
        }();
        Clock::time_point deadline = Clock::now() + patience;
        int difference = -1;
        while (Clock::now() < deadline) {
            // The window is captured at 640 by 480 and compared with the colour-only page every 30
            // ms until no pixel differs.
            difference = differingPixels(session->capturePicture(shownWindow, 640, 480), expected);
            if (difference == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        // The last count is kept for failure messages, or -1 if the loop never ran.
        if (lastDifference) *lastDifference = difference;
        return difference == 0;
    }

    // Keys until the marker string arrives (included), or what came before
    // the time ran out.
    std::vector<KeyString> keysUntil(const KeyString& marker) {
        std::vector<KeyString> keys;
        Clock::time_point deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            KeyString key = pollKey();
            if (key.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            keys.push_back(key);
            // The marker is pushed before stopping, so it ends the returned list.
            if (key == marker) break;
        }
        return keys;
    }

    static std::unique_ptr<X11Session> session;
    std::string title;
    XWindowId window = 0;
};

// Created in SetUpTestSuite and reset in TearDownTestSuite.
std::unique_ptr<X11Session> ScreenWindow::session;

TEST_F(ScreenWindow, FullScreenShowsThePageScaledAfterUnlock) {
    testing::WindowGeometry size = session->geometry(window);
    EXPECT_EQ(size.width, desktopWidth);
    EXPECT_EQ(size.height, desktopHeight);
    // The opening page, all black, must already be on display.
    EXPECT_TRUE(waitUntilShown(window)) << "the opening black";

    drawPattern(1);
    int difference = -1;
    EXPECT_TRUE(waitUntilShown(window, &difference)) << difference << " pixels differ";

    // Twice the size, centred: 32 rows of black bar above and below.
    Capture whole = session->capture(window);
    ASSERT_EQ(whole.width, desktopWidth);
    // Sampled every 97 columns: rows 0 and 31 lie in the top bar, and desktopHeight - 32 = 992 is
    // the first row of the bottom bar, since 32 + 960 = 992.
    for (int x = 0; x < desktopWidth; x += 97) {
        EXPECT_EQ(whole.at(x, 0), 0u);
        EXPECT_EQ(whole.at(x, 31), 0u);
        EXPECT_EQ(whole.at(x, desktopHeight - 32), 0u);
    }
    Screen& screen = *currentScreen();
    for (int y = 0; y < 480; y += 53) {
        for (int x = 0; x < 640; x += 41) {
            uint32_t pixel = screenRow(screen, 0, y)[x] & 0x00FFFFFF;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    // Each picture pixel fills a 2 by 2 block. For example, (41, 53) covers
                    // columns 82 and 83 and rows 138 and 139.
                    ASSERT_EQ(whole.at(2 * x + dx, 32 + 2 * y + dy), pixel) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(ScreenWindow, NothingIsShownWhileTheGameHoldsTheLock) {
    drawPattern(2);
    ASSERT_TRUE(waitUntilShown(window));
    // The picture on display before the held frame begins.
    std::vector<uint32_t> before = [] {
        std::lock_guard<std::recursive_mutex> hold(displayLock());
        return shownPage();
    }();

    lockScreen();
    // Nested inside the outer lock, drawPattern takes the count from 1 to 2 and back; the extra
    // lockScreen and unlockScreen do the same.
    drawPattern(3);  // inside the game's lock: counts up and down only
    lockScreen();
    unlockScreen(-1, -1);
    ASSERT_EQ(currentScreen()->lockCount, 1);
    // Gives the window thread time to redraw if the lock were not keeping it back; the capture
    // must still match the old picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(differingPixels(session->capturePicture(window, 640, 480), before), 0);
    // The last unlock frees the lock, and the new pattern must then appear.
    unlockScreen(-1, -1);
    EXPECT_TRUE(waitUntilShown(window));
}

TEST_F(ScreenWindow, KeysTypedIntoTheWindowArriveAsKeyStrings) {
    // Typing needs focus; without it the test stops here.
    ASSERT_TRUE(session->focus(window)) << session->error();
    struct Press {
        const char* key;
        std::vector<std::string> modifiers;
    };
    const Press presses[] = {
        {"Up", {}},           {"Down", {}},   {"Left", {}},      {"Right", {}},
        {"Escape", {}},       {"Return", {}}, {"a", {}},         {"a", {"Shift_L"}},
        {"Tab", {"Shift_L"}}, {"F1", {}},     {"F1", {"Alt_L"}}, {"b", {}},
    };
    for (const Press& press : presses) {
        ASSERT_TRUE(session->tapKey(press.key, press.modifiers)) << press.key;
    }
    // One KeyString per press, in order. "b" comes last and is the marker that ends keysUntil.
    std::vector<KeyString> expected = {
        "\xFF\x48", "\xFF\x50", "\xFF\x4B", "\xFF\x4D", "\x1B",     "\x0D",
        "a",        "A",        "\xFF\x0F", "\x09",     "\xFF\x3B", "b",
    };
    EXPECT_EQ(keysUntil("b"), expected);
}

// A test that cannot give its window the focus stops before typing, and
// its failure says where the focus is.
TEST_F(ScreenWindow, FocusThatNeverComesIsReportedWithWhereItIs) {
    ASSERT_TRUE(session->focus(window)) << session->error();
    // An id that names no viewable window; the brief try keeps the failure quick.
    constexpr testing::XWindowId noSuchWindow = 1;
    constexpr int briefTryMs = 200;
    EXPECT_FALSE(session->focus(noSuchWindow, briefTryMs));
    const std::string& said = session->error();
    // rfind with a start of 0 checks only the beginning of the message, because the window id
    // holding the focus varies.
    EXPECT_EQ(said.rfind("the focus never came to window 0x1 within 200 ms (the window is not "
                         "viewable); it is on window 0x",
                         0),
              0u)
        << said;
}

TEST_F(ScreenWindow, CloseRequestIsAKeyAndTheWindowStays) {
    // The close button arrives as one queued key string, and the same window id must still be
    // there afterwards.
    session->requestClose(window);
    EXPECT_EQ(keysUntil("\xFF\x6B"), std::vector<KeyString>{"\xFF\x6B"});
    EXPECT_EQ(session->waitForWindow(title, 500), window);
    // A new frame after the request must still be shown.
    drawPattern(4);
    EXPECT_TRUE(waitUntilShown(window));
}

TEST_F(ScreenWindow, AltEnterSwitchesFormsKeepingPictureAndKeys) {
    drawPattern(5);
    ASSERT_TRUE(waitUntilShown(window));
    // Switching works only while the window is active; focus changes
    // reach the window thread a little later than the server.
    auto focusAndWaitUntilActive = [&](XWindowId target) {
        if (!session->focus(target)) {
            ADD_FAILURE() << session->error();
            return false;
        }
        Clock::time_point deadline = Clock::now() + patience;
        while (!currentScreen()->active && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return currentScreen()->active.load();
    };
    ASSERT_TRUE(focusAndWaitUntilActive(window));
    // "x" is typed before the switch, to show queued keys survive it.
    ASSERT_TRUE(session->tapKey("x"));
    ASSERT_TRUE(session->tapKey("Return", {"Alt_L"}));

    XWindowId windowed = waitForWindowOfSize(640, 480);
    ASSERT_NE(windowed, 0u) << "no 640 by 480 window after Alt+Enter; active "
                            << currentScreen()->active;
    testing::WindowGeometry place = session->geometry(windowed);
    // The window form is centred: (1280 - 640) / 2 = 320 and (1024 - 480) / 2 = 272.
    EXPECT_EQ(place.x, (desktopWidth - 640) / 2);
    EXPECT_EQ(place.y, (desktopHeight - 480) / 2);
    int difference = -1;
    EXPECT_TRUE(waitUntilShown(windowed, &difference)) << difference << " pixels differ";
    EXPECT_EQ(pollKey(), "x");  // typed before the switch, still waiting

    ASSERT_TRUE(focusAndWaitUntilActive(windowed));
    // The right Alt key switches back as well.
    ASSERT_TRUE(session->tapKey("Return", {"Alt_R"}));
    XWindowId full = waitForWindowOfSize(desktopWidth, desktopHeight);
    ASSERT_NE(full, 0u) << "no full-screen window after the second Alt+Enter; active "
                        << currentScreen()->active;
    EXPECT_TRUE(waitUntilShown(full, &difference)) << difference << " pixels differ";
    // "x" was already taken, and neither Alt+Enter queued a key.
    EXPECT_EQ(pollKey(), "");
    EXPECT_EQ(currentScreen()->lockCount, 0);
}

TEST_F(ScreenWindow, PointerHidesOverThePictureWithoutMoving) {
    // Places the pointer over the picture, away from the black bars.
    session->movePointer(500, 500);
    int x = 0, y = 0;
    // Polls until the pointer's visibility matches, or patience runs out.
    auto waitFor = [&](bool invisible) {
        Clock::time_point deadline = Clock::now() + patience;
        while (Clock::now() < deadline && session->pointerInvisible() != invisible) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return session->pointerInvisible() == invisible;
    };
    EXPECT_TRUE(waitFor(false)) << "the pointer is visible after opening";

    // Hiding the pointer must leave it at (500, 500).
    EXPECT_EQ(setMouse(mouseStays, mouseStays, mouseHidden, mouseUnchanged), 0);
    EXPECT_TRUE(waitFor(true));
    ASSERT_TRUE(session->pointerPosition(&x, &y));
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 500);

    // Picture pixel (100, 50) at twice the size, below the 32-row bar.
    EXPECT_EQ(setMouse(100, 50, mouseShown, mouseUnchanged), 0);
    EXPECT_TRUE(waitFor(false));
    Clock::time_point deadline = Clock::now() + patience;
    // Picture pixel (100, 50) lands on (2 * 100 + 1, 32 + 2 * 50 + 1) = (201, 133). The loop waits
    // for x to arrive there.
    while (Clock::now() < deadline && session->pointerPosition(&x, &y) && x != 201) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(x, 201);
    EXPECT_EQ(y, 32 + 101);
}

TEST_F(ScreenWindow, ClosingInsideAFrameDoesNotStallAndOpensAgain) {
    lockScreen();
    lockScreen();
    closeScreen();
    EXPECT_EQ(currentScreen(), nullptr);
    // The lock must be free to another thread after closing with two levels held.
    std::thread other([] {
        EXPECT_TRUE(displayLock().try_lock());
        displayLock().unlock();
    });
    other.join();

    // Without full screen the window form comes first.
    ASSERT_EQ(openWindowScreen(gameScreenWidth, gameScreenHeight, screenDepth, gameScreenPages,
                               alphaPrimitives, anyRefreshRate),
              0);
    XWindowId again = session->waitForWindow(title);
    ASSERT_NE(again, 0u);
    // Without fullScreen the window opens at the picture's own 640 width.
    EXPECT_EQ(session->geometry(again).width, 640);
    drawPattern(6);
    EXPECT_TRUE(waitUntilShown(again));
}

// Frames drawn back to back, between key presses and pointer requests,
// each waking the window thread: the last one is what stays on the screen
// and every key arrives in order.
TEST_F(ScreenWindow, FramesKeysAndPointerRequestsInQuickSuccession) {
    ASSERT_TRUE(session->focus(window)) << session->error();
    const char* letters[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    std::vector<KeyString> expected;
    // A key on every fifth frame (0, 5 … 35 give a to h) and a pointer request on every seventh
    // (0, 14, 28 hide; 7, 21, 35 show). The last frame drawn is pattern 139.
    for (int frame = 0; frame < 40; ++frame) {
        drawPattern(100 + frame);
        if (frame % 5 == 0) {
            ASSERT_TRUE(session->tapKey(letters[frame / 5]));
            expected.push_back(letters[frame / 5]);
        }
        if (frame % 7 == 0) {
            EXPECT_EQ(setMouse(mouseStays, mouseStays, frame % 2 == 0 ? mouseHidden : mouseShown,
                               mouseUnchanged),
                      0);
        }
    }
    ASSERT_TRUE(session->tapKey("z"));
    // "z" ends the wait after the eight letters, which must arrive in order.
    expected.push_back("z");
    EXPECT_EQ(keysUntil("z"), expected);
    int difference = -1;
    EXPECT_TRUE(waitUntilShown(window, &difference)) << difference << " pixels differ";
}

// Without a GPU the picture goes through SDL's software renderer; an OpenGL
// driver rasterising on the processor would cost the run tens of
// megabytes.
TEST_F(ScreenWindow, NoOpenGlDriverIsLoadedWithoutAGpu) {
    RendererFacts facts = currentRendererFacts();
    // The check only means something when SDL has no GPU and no named renderer to use.
    if (facts.gpuDevicePresent || facts.rendererNamed) {
        GTEST_SKIP() << "a GPU device is present or SDL_RENDER_DRIVER is set";
    }
    drawPattern(7);
    ASSERT_TRUE(waitUntilShown(window));
    // Scans this process's mapped files for names of OpenGL driver libraries.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        for (const char* library : {"_dri.so", "libLLVM", "libGLX_mesa", "libEGL_mesa"}) {
            EXPECT_EQ(line.find(library), std::string::npos) << line;
        }
    }
}

TEST(ScreenWithoutDisplay, OpeningFailsQuicklyAndSaysWhatWasTried) {
    const char* saved = std::getenv("DISPLAY");
    // DISPLAY is copied into a string, since unsetenv may invalidate the pointer getenv returned.
    std::string display = saved ? saved : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    // A console with a graphics device could really show the picture.
    if (access("/dev/dri", F_OK) == 0) setenv("SDL_VIDEODRIVER", "x11", 1);
    // Forces the sdl back end alone, so the null back end is never tried and the failure must be
    // reported.
    setenv("DRUSK_SCREEN", "sdl", 1);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(openScreen(gameScreenWidth, gameScreenHeight, screenDepth, gameScreenPages,
                         fullScreen | alphaPrimitives, anyRefreshRate),
              1);
    // Without a display, the failure must come within 10 seconds.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(currentScreen(), nullptr);
    // Only "sdl" was tried.
    EXPECT_EQ(triedScreenBackends(), "sdl");
    // With no screen open, lock and unlock do nothing.
    lockScreen();
    unlockScreen(-1, -1);
    EXPECT_EQ(setMouse(mouseStays, mouseStays, mouseHidden, mouseUnchanged), 1);
    unsetenv("DRUSK_SCREEN");
    unsetenv("SDL_VIDEODRIVER");
    // DISPLAY is restored only if it was set before.
    if (saved) setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
}  // namespace drusk
