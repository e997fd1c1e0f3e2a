// The screen in memory (null back end): opening, row marks and the lock.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "game_screen.h"
#include "screen/screen.h"
#include "screen/screen_backend.h"

namespace drusk {
namespace {

// Asks from a fresh thread because displayLock() is a recursive mutex: a try_lock on the test's
// own thread would succeed even while that thread holds it. The probe unlocks at once when it
// wins, so checking leaves the lock as it found it.
bool lockIsFreeForOtherThreads() {
    bool taken = false;
    std::thread other([&] {
        taken = displayLock().try_lock();
        if (taken) displayLock().unlock();
    });
    other.join();
    return taken;
}

// Any nonzero changedRows entry counts as one marked row, whatever its value.
int markedRowCount(const Screen& screen) {
    int count = 0;
    for (int y = 0; y < screen.height; ++y)
        count += screen.changedRows[y] != 0;
    return count;
}

// Each test starts on the game's memory screen and TearDown closes it. An ASSERT failure in SetUp
// stops the test before it can use a null screen.
class NullScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(openGameMemoryScreen(), 0);
        screen = currentScreen();
        ASSERT_NE(screen, nullptr);
    }
    void TearDown() override { closeScreen(); }
    Screen* screen = nullptr;
};

// A pitch of 2560 is 640 pixels times 4 bytes. Every pixel of both pages must be 0xFF000000, and
// ASSERT stops at the first wrong pixel rather than reporting thousands.
TEST_F(NullScreen, OpensOpaqueBlackUnlockedAndUnmarked) {
    EXPECT_EQ(screen->width, 640);
    EXPECT_EQ(screen->height, 480);
    EXPECT_EQ(screen->bytesPerPixel, 4);
    EXPECT_EQ(screen->pitch, 2560);
    EXPECT_EQ(screen->pageCount, 2);
    EXPECT_EQ(screen->flags, fullScreen | alphaPrimitives);
    EXPECT_EQ(screen->lockCount, 0);
    EXPECT_EQ(markedRowCount(*screen), 0);
    EXPECT_STREQ(screen->backend->name, "null");
    EXPECT_EQ(triedScreenBackends(), "null");
    for (int page = 0; page < 2; ++page) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(screen->pages[page]) % 16, 0u);
        for (int y = 0; y < 480; ++y) {
            const uint32_t* row = screenRow(*screen, page, y);
            for (int x = 0; x < 640; ++x)
                ASSERT_EQ(row[x], 0xFF000000u) << page << " " << x;
        }
    }
    EXPECT_TRUE(lockIsFreeForOtherThreads());
}

// One unlockScreen(first, last) call and the inclusive row range it is expected to mark.
struct MarkCase {
    int32_t first;
    int32_t last;
    int32_t markedFrom;  // -1: nothing marked
    int32_t markedTo;
};

TEST_F(NullScreen, UnlockMarksRowsByItsRules) {
    // Traced rules: (-1, -1) marks all 480 rows, (-5, 3) is clamped to rows 0..3, and a last of -1
    // runs to row 479. A first above last, (0, 480) with last past the bottom, and a first of 480
    // all mark nothing.
    const MarkCase cases[] = {
        {-1, -1, 0, 479},     {0, 479, 0, 479},  {10, 20, 10, 20}, {-5, 3, 0, 3},
        {7, -1, 7, 479},      {5, 5, 5, 5},      {1, 0, -1, -1},   {0, 480, -1, -1},
        {479, 479, 479, 479}, {480, -1, -1, -1},
    };
    for (const MarkCase& c : cases) {
        // Clears the marks left by the previous case, so only this unlock's rows are seen.
        std::memset(screen->changedRows, 0, 480);
        lockScreen();
        unlockScreen(c.first, c.last);
        EXPECT_EQ(screen->lockCount, 0);
        for (int y = 0; y < 480; ++y) {
            // A markedFrom of -1 expects no row at all, whatever markedTo says.
            bool expected = c.markedFrom >= 0 && y >= c.markedFrom && y <= c.markedTo;
            ASSERT_EQ(screen->changedRows[y] != 0, expected)
                << "unlock(" << c.first << ", " << c.last << ") row " << y;
        }
        // Each balanced lock and unlock must leave the lock free for other threads again.
        EXPECT_TRUE(lockIsFreeForOtherThreads());
    }
}

// An unlock with no lock held still marks rows, but the count must not fall below zero.
TEST_F(NullScreen, UnlockWithoutLockMarksAllAndKeepsCountAtZero) {
    unlockScreen(-1, -1);
    EXPECT_EQ(markedRowCount(*screen), 480);
    EXPECT_EQ(screen->lockCount, 0);
    EXPECT_TRUE(lockIsFreeForOtherThreads());
}

TEST_F(NullScreen, NestedLocksHoldUntilTheLastUnlock) {
    lockScreen();
    lockScreen();
    EXPECT_EQ(screen->lockCount, 2);
    // The inner unlock only counts down; this thread still holds the lock, so the probe thread
    // cannot take it.
    unlockScreen(-1, -1);
    EXPECT_EQ(screen->lockCount, 1);
    EXPECT_FALSE(lockIsFreeForOtherThreads());
    unlockScreen(1, 0);  // marks nothing but still releases a level
    EXPECT_EQ(screen->lockCount, 0);
    EXPECT_TRUE(lockIsFreeForOtherThreads());
}

// A back end that counts how often it is told of marked rows, and whether
// the display lock was free each time.
struct MarkedRowsLog {
    // How many times the last callback ran.
    int told = 0;
    // ORed on each call, so one call made while the lock was held keeps it true.
    bool lockedWhenTold = false;
};
// Kept at namespace level so the captureless lambdas below can reach it.
MarkedRowsLog markedRowsLog;

// The first three callbacks do nothing and the first returns true; only the last one records.
const ScreenBackend countingBackend = {
    "counting", [](Screen&, bool, int32_t) { return true; }, [](Screen&) {},
    [](Screen&, int32_t, int32_t, int32_t, int32_t) {},
    [](Screen&) {
        ++markedRowsLog.told;
        markedRowsLog.lockedWhenTold |= !lockIsFreeForOtherThreads();
    }};

// The back end hears of marked rows once the game lets go of the lock, and
// only then: inside a frame it would only wait for the lock.
TEST_F(NullScreen, BackEndIsToldOfMarkedRowsWhenTheLockIsFree) {
    // The real back end is put back before TearDown, so closeScreen goes through the null back
    // end.
    const ScreenBackend* own = screen->backend;
    screen->backend = &countingBackend;
    // The log is global, so it is reset for this test.
    markedRowsLog = {};

    lockScreen();
    lockScreen();
    unlockScreen(-1, -1);
    // Still one lock level held: the rows wait and the back end hears nothing.
    EXPECT_EQ(markedRowsLog.told, 0);
    unlockScreen(1, 0);  // marks nothing itself, but the frame's rows wait
    EXPECT_EQ(markedRowsLog.told, 1);

    // Clears the rows the frame marked, so the next unlock has nothing to report.
    std::memset(screen->changedRows, 0, 480);
    unlockScreen(1, 0);  // nothing marked at all
    EXPECT_EQ(markedRowsLog.told, 1);
    unlockScreen(10, 20);  // a drawing operation outside a frame
    // Without a lock held, the marks from (10, 20) are reported at once.
    EXPECT_EQ(markedRowsLog.told, 2);
    // None of the calls came while the lock was held.
    EXPECT_FALSE(markedRowsLog.lockedWhenTold);

    screen->backend = own;
}

TEST_F(NullScreen, MarksOnlyWhenDrawingOnTheShownPage) {
    // Drawing on page 1 while another page is shown marks no rows.
    screen->drawingPage = 1;
    unlockScreen(-1, -1);
    EXPECT_EQ(markedRowCount(*screen), 0);
    // Put back so the fixture's screen is left as it was opened.
    screen->drawingPage = 0;
}

TEST_F(NullScreen, CloseInsideAFrameReleasesTheLock) {
    // Two lock levels when closing: closeScreen must release them all. TearDown's second
    // closeScreen then meets no screen, which ScreenClosed shows does nothing.
    lockScreen();
    lockScreen();
    closeScreen();
    EXPECT_EQ(currentScreen(), nullptr);
    EXPECT_TRUE(lockIsFreeForOtherThreads());
}

TEST_F(NullScreen, OpeningAgainClosesTheFirstScreen) {
    lockScreen();
    // Opening with the lock held replaces the first screen. A page count of 0 still gives one
    // page, and the new screen starts with a count of 0 and the lock free.
    ASSERT_EQ(openMemoryScreen(320, 200, screenDepth, 0, ScreenFlags{}), 0);
    Screen* second = currentScreen();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->width, 320);
    EXPECT_EQ(second->pageCount, 1);
    EXPECT_EQ(second->lockCount, 0);
    EXPECT_TRUE(lockIsFreeForOtherThreads());
}

TEST_F(NullScreen, SetMouseAnswersZeroWhileOpen) {
    EXPECT_EQ(setMouse(mouseStays, mouseStays, mouseHidden, mouseUnchanged), 0);
    // Still 0 for a position outside the 640 by 480 picture.
    EXPECT_EQ(setMouse(700, -3, mouseShown, mouseConfined), 0);
}

TEST(ScreenClosed, OperationsDoNothing) {
    // Expects that no earlier test left a screen open.
    ASSERT_EQ(currentScreen(), nullptr);
    lockScreen();
    unlockScreen(-1, -1);
    EXPECT_TRUE(lockIsFreeForOtherThreads());
    // With no screen open, setMouse answers 1 rather than 0.
    EXPECT_EQ(setMouse(mouseStays, mouseStays, mouseHidden, mouseUnchanged), 1);
    closeScreen();
}

TEST(ScreenOpening, RefusesBadSizesAndKeepsNothing) {
    // The setting keeps a window away should a bad size ever get through.
    setenv("DRUSK_SCREEN", "null", 1);
    // Zero and negative sides, and one past maxScreenSide, must each be refused.
    const int32_t sizes[][2] = {{0, 480}, {640, 0}, {-1, 480}, {640, -480}, {maxScreenSide + 1, 1}};
    for (const auto& size : sizes) {
        EXPECT_EQ(openScreen(size[0], size[1], screenDepth, gameScreenPages,
                             fullScreen | alphaPrimitives, anyRefreshRate),
                  1)
            << size[0] << "x" << size[1];
        // A refusal leaves no screen behind.
        EXPECT_EQ(currentScreen(), nullptr);
        EXPECT_EQ(openMemoryScreen(size[0], size[1], screenDepth, gameScreenPages,
                                   fullScreen | alphaPrimitives),
                  1)
            << size[0] << "x" << size[1];
        EXPECT_EQ(currentScreen(), nullptr);
    }
    // Cleared so later tests see the default back-end order.
    unsetenv("DRUSK_SCREEN");
}

// DRUSK_SCREEN=null is how players and scripts get the screen in memory;
// programs of our own ask for it by name, whatever the setting says.
TEST(ScreenOpening, TheSettingNullAndTheMemoryScreenUseTheNullBackEnd) {
    setenv("DRUSK_SCREEN", "null", 1);
    ASSERT_EQ(openScreen(gameScreenWidth, gameScreenHeight, screenDepth, gameScreenPages,
                         fullScreen | alphaPrimitives, anyRefreshRate),
              Ok);
    EXPECT_EQ(currentScreen()->backend, &nullScreenBackend);
    closeScreen();
    // The setting would send openScreen to the window back end, but the memory screen does not
    // follow it.
    setenv("DRUSK_SCREEN", "sdl", 1);
    ASSERT_EQ(openGameMemoryScreen(), Ok);
    EXPECT_EQ(currentScreen()->backend, &nullScreenBackend);
    closeScreen();
    unsetenv("DRUSK_SCREEN");
}

TEST(ScreenOpening, TitleIsTheProgramNameUpToItsLastDot) {
    // The title is the text after the last slash, up to its last dot. "/opt/a.b.exe" gives "a.b",
    // "/dir.d/plain" ignores the dot in the directory, and "/x/.hidden" leaves nothing before its
    // dot.
    const char* cases[][2] = {
        {"C:/games/walk.exe", "walk"},
        {"/opt/a.b.exe", "a.b"},
        {"/usr/bin/game", "game"},
        {"drusk", "drusk"},
        {"/x/.hidden", ""},
        {"/dir.d/plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titleFromProgramPath(c[0]), c[1]) << c[0];
}

TEST(ScreenOpening, BackEndOrderFollowsTheSetting) {
    ScreenBackendList platform = platformScreenBackends();
    ASSERT_GE(platform.count, 1);
    EXPECT_STREQ(platform.entries[0]->name, "sdl");

    // Mixed case still matches, and asking for null gives only null.
    ScreenBackendList onlyNull = screenBackendOrder("NuLL");
    ASSERT_EQ(onlyNull.count, 1);
    EXPECT_EQ(onlyNull.entries[0], &nullScreenBackend);

    // Upper or lower case "sdl", an unknown name, an empty string and no setting at all each give
    // the full platform order, sdl first.
    for (const char* setting : {"SDL", "sdl", "unknown", "", static_cast<const char*>(nullptr)}) {
        ScreenBackendList order = screenBackendOrder(setting);
        ASSERT_EQ(order.count, platform.count) << (setting ? setting : "(unset)");
        EXPECT_EQ(order.entries[0], &sdlScreenBackend);
    }
}

}  // namespace
}  // namespace drusk
