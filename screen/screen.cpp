/*
 * Owns the one open Screen and the display lock it shares with a back end's window thread. Opening
 * builds the record with its pages and row marks in one aligned block, publishes it under the
 * lock, then tries back ends in order. Closing stops the back end before taking the record away
 * under the lock. The game brackets drawing with lockScreen and unlockScreen: the outermost lock
 * takes the display lock, and the matching unlock releases it, marks the changed rows of the shown
 * page and tells the back end to present them.
 */
#include "screen/screen.h"

#include <strings.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>

#include <algorithm>

#include "screen/console.h"
#include "screen/keyboard.h"
#include "screen/screen_backend.h"
#include "textin/program.h"

namespace drusk {

namespace {

// Owned here; the window thread reads it under the display lock.
std::unique_ptr<Screen> openedScreen;
// Set once the clean-up action and the atexit hook are registered, so opening a screen again does
// not register closeScreen twice.
bool closeRegistered = false;
// The names from the last tryBackends call, kept for triedScreenBackends after a failed attempt.
std::string triedBackends;

std::string programTitle() {
    std::string path;
    if (!programPath(path) || path.empty()) return "drusk";
    return titleFromProgramPath(path);
}

// Two passes, each trying every back end in order: the first asks for the display mode in the
// screen's flags, the second for the other mode. A back end that refuses the asked refresh is
// tried once more at anyRefreshRate. screen.backend names the one being started and is left null
// when none starts.
bool tryBackends(Screen& screen, const ScreenBackendList& order, int32_t refresh) {
    triedBackends.clear();
    for (int i = 0; i < order.count; ++i) {
        if (i > 0) triedBackends += ", ";
        triedBackends += order.entries[i]->name;
    }
    for (int pass = 0; pass < 2; ++pass) {
        // With fullScreen set, pass 0 gives true != false, full screen, and pass 1 gives true !=
        // true, a window; without the flag a window comes first, then full screen.
        bool wantFull = ((screen.flags & fullScreen) != 0) != (pass == 1);
        for (int i = 0; i < order.count; ++i) {
            const ScreenBackend* backend = order.entries[i];
            screen.backend = backend;
            if (backend->start(screen, wantFull, refresh)) return true;
            if (refresh != anyRefreshRate && backend->start(screen, wantFull, anyRefreshRate))
                return true;
        }
    }
    screen.backend = nullptr;
    return false;
}

// Called with the display lock held, as the marks are shared with the window thread.
bool anyRowMarked(const Screen& screen) {
    const uint8_t* begin = screen.changedRows;
    const uint8_t* end = begin + screen.height;
    return std::find_if(begin, end, [](uint8_t mark) { return mark != 0; }) != end;
}

}  // namespace

// A setting of "null", in any case, gives the null back end alone. Otherwise a platform back end
// whose name matches the setting goes first, then each platform back end in platform order; a
// null, empty or unknown setting leaves the plain platform order.
ScreenBackendList screenBackendOrder(const char* setting) {
    ScreenBackendList platform = platformScreenBackends();
    ScreenBackendList order;
    if (setting && *setting) {
        if (strcasecmp(setting, "null") == 0) {
            order.entries[order.count++] = &nullScreenBackend;
            return order;
        }
        for (int i = 0; i < platform.count; ++i) {
            if (strcasecmp(setting, platform.entries[i]->name) == 0) {
                order.entries[order.count++] = platform.entries[i];
            }
        }
    }
    for (int i = 0; i < platform.count; ++i) {
        // Only the first entry can come from the setting, so comparing with it keeps the named
        // back end from being listed twice.
        if (order.count > 0 && order.entries[0] == platform.entries[i]) continue;
        order.entries[order.count++] = platform.entries[i];
    }
    return order;
}

// For "dir/castle.exe" the name after the separator is "castle.exe" and the title "castle"; a name
// without a dot is kept whole, and "a.b.c" gives "a.b".
std::string titleFromProgramPath(const std::string& path) {
    size_t slash = lastPathSeparator(path);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

Screen* currentScreen() {
    return openedScreen.get();
}

// A function-local static, so the lock exists before any screen opens and outlives each one;
// recursive, so the game thread holding it through lockScreen can take it again in unlockScreen
// and setMouse.
std::recursive_mutex& displayLock() {
    static std::recursive_mutex lock;
    return lock;
}

namespace {

// A screen record with its pages, opaque black, and no marks; null when the
// memory cannot be had.
std::unique_ptr<Screen> makeScreen(int32_t width, int32_t height, int32_t depth, int32_t pages,
                                   ScreenFlags flags) {
    auto screen = std::make_unique<Screen>();
    screen->width = width;
    screen->height = height;
    screen->depth = depth;
    // At 640 by 480 and depth 32: 4 bytes a pixel, a pitch of 2560 and a page of 1,228,800 bytes;
    // two pages put the marks at 2,457,600 and the block is 2,458,080 bytes.
    screen->bytesPerPixel = (depth + 7) / 8;
    screen->pitch = width * screen->bytesPerPixel;
    // Clamped to 1 through maxScreenPages, so 0 gives one page and 9 gives four.
    screen->pageCount = pages < 1 ? 1 : (pages > maxScreenPages ? maxScreenPages : pages);
    size_t pageBytes = static_cast<size_t>(screen->pitch) * static_cast<size_t>(height);
    // Each page is rounded up to a multiple of 16 bytes so every page starts 16-byte aligned in
    // the block.
    size_t alignedBytes = (pageBytes + 15) & ~size_t{15};
    size_t marksAt = alignedBytes * static_cast<size_t>(screen->pageCount);
    size_t blockBytes = (marksAt + static_cast<size_t>(height) + 15) & ~size_t{15};
    screen->memory.reset(static_cast<uint8_t*>(allocateAligned(16, blockBytes)));
    if (!screen->memory) return nullptr;
    for (int i = 0; i < screen->pageCount; ++i)
        screen->pages[i] = screen->memory.get() + alignedBytes * static_cast<size_t>(i);
    screen->changedRows = screen->memory.get() + marksAt;
    std::memset(screen->changedRows, 0, static_cast<size_t>(height));
    screen->flags = flags;
    screen->title = programTitle();
    // The picture starts opaque black, and is so before the window thread
    // can show any of it.
    for (int i = 0; i < screen->pageCount; ++i) {
        auto* pixels = reinterpret_cast<uint32_t*>(screen->pages[i]);
        // pageBytes / 4 covers every pixel because openScreenWith accepts depth 32 only.
        std::fill(pixels, pixels + pageBytes / 4, screen->defaultBackground);
    }
    screen->textColumn = 0;
    screen->textRow = 0;
    return screen;
}

StatusCode openScreenWith(const ScreenBackendList& order, int32_t width, int32_t height,
                          int32_t depth, int32_t pages, ScreenFlags flags, int32_t refresh) {
    // Sides past the limit would overflow the page arithmetic.
    if (width <= 0 || height <= 0 || width > maxScreenSide || height > maxScreenSide)
        return NotAllowed;
    if (depth != 32) return NotAllowed;
    // Only one record is held, so an open screen is closed before a new one is made.
    if (openedScreen) closeScreen();

    std::unique_ptr<Screen> made = makeScreen(width, height, depth, pages, flags);
    if (!made) return NotAllowed;
    Screen* screen = made.get();
    // The window thread reads the record from its first cycle on, so it is
    // published before a back end starts.
    {
        std::lock_guard<std::recursive_mutex> hold(displayLock());
        openedScreen = std::move(made);
    }
    if (!tryBackends(*screen, order, refresh)) {
        // failed is declared before hold, so the lock is released first and the record is freed
        // outside it.
        std::unique_ptr<Screen> failed;
        std::lock_guard<std::recursive_mutex> hold(displayLock());
        failed = std::move(openedScreen);
        return NotAllowed;
    }
    // Console lines are drawn on the screen from here on; closeScreen removes the sink before it
    // tears anything down.
    setConsoleSink(drawConsoleLine);
    if (!closeRegistered) {
        addCleanupAction(closeScreen);
        // A program that ends without endProgram (returning from main,
        // exit) must still stop the window thread before its statics go.
        std::atexit(closeScreen);
        closeRegistered = true;
    }
    return Ok;
}

}  // namespace

StatusCode openScreen(int32_t width, int32_t height, int32_t depth, int32_t pages,
                      ScreenFlags flags, int32_t refresh) {
    return openScreenWith(screenBackendOrder(std::getenv("DRUSK_SCREEN")), width, height, depth,
                          pages, flags, refresh);
}

StatusCode openMemoryScreen(int32_t width, int32_t height, int32_t depth, int32_t pages,
                            ScreenFlags flags) {
    ScreenBackendList order;
    order.entries[order.count++] = &nullScreenBackend;
    // A refresh of 0 is anyRefreshRate.
    return openScreenWith(order, width, height, depth, pages, flags, 0);
}

StatusCode openWindowScreen(int32_t width, int32_t height, int32_t depth, int32_t pages,
                            ScreenFlags flags, int32_t refresh) {
    return openScreenWith(platformScreenBackends(), width, height, depth, pages, flags, refresh);
}

// Does nothing without an open screen, so the clean-up action and the atexit hook can both call
// it.
void closeScreen() {
    Screen* screen = openedScreen.get();
    if (!screen) return;
    setConsoleSink(nullptr);
    // The window thread may be waiting for this lock; it must finish its
    // cycle before it can stop.
    if (screen->lockCount > 0) {
        // Every nested lockScreen level is dropped at once: the display lock was taken once, by
        // the outermost lockScreen, so it is released once.
        screen->lockCount = 0;
        displayLock().unlock();
    }
    // The back end stops while the record is still published, as its thread may read it until
    // then.
    screen->backend->stop(*screen);
    std::unique_ptr<Screen> closed;
    {
        std::lock_guard<std::recursive_mutex> hold(displayLock());
        closed = std::move(openedScreen);
    }
    // The record is freed outside the lock, as at a failed open.
    closed.reset();
    // A game waiting for a key must learn that none can come now.
    wakeKeyWaiters();
}

std::string triedScreenBackends() {
    return triedBackends;
}

void lockScreen() {
    Screen* screen = openedScreen.get();
    if (!screen) return;
    // Only the outermost call takes the display lock; nested calls only count, so lockCount is the
    // nesting depth.
    if (screen->lockCount == 0) displayLock().lock();
    ++screen->lockCount;
}

void unlockScreen(int32_t firstRow, int32_t lastRow) {
    Screen* screen = openedScreen.get();
    if (!screen) return;
    bool showNow = false;
    {
        // Marks are shared with the window thread, so they change under the
        // lock.
        std::lock_guard<std::recursive_mutex> hold(displayLock());
        // Negative bounds mean the whole height: unlockScreen(-1, -1) on 480 rows marks rows 0 to
        // 479. Rows are marked only while drawing on the shown page, and a reversed or
        // out-of-range span marks nothing.
        if (lastRow < 0) lastRow = screen->height - 1;
        if (screen->drawingPage == screen->shownPage) {
            if (firstRow < 0) firstRow = 0;
            if (firstRow <= lastRow && lastRow < screen->height) {
                std::memset(screen->changedRows + firstRow, 1, lastRow - firstRow + 1);
            }
        }
        // This releases the lockScreen level; hold keeps its own level until the block ends.
        if (screen->lockCount > 0 && --screen->lockCount == 0) displayLock().unlock();
        showNow = screen->lockCount == 0 && anyRowMarked(*screen);
    }
    // The back end is told only when no lockScreen level remains and rows are marked, and only
    // after hold has let go, as rowsMarked is called without the lock.
    if (showNow && screen->backend->rowsMarked) screen->backend->rowsMarked(*screen);
}

// NotAllowed without an open screen; a back end without setMouse takes the request as Ok and does
// nothing.
StatusCode setMouse(int32_t x, int32_t y, int32_t visible, int32_t clip) {
    Screen* screen = openedScreen.get();
    if (!screen) return NotAllowed;
    std::lock_guard<std::recursive_mutex> hold(displayLock());
    if (screen->backend->setMouse) screen->backend->setMouse(*screen, x, y, visible, clip);
    return Ok;
}

}  // namespace drusk
