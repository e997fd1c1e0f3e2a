// The one 640 by 480 display surface: pages in memory, changed-row marks and
// the display lock shared with the window thread that presents them.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "screen/system_memory.h"
#include "textin/status.h"

namespace drusk {

// 0xAARRGGBB, stored little-endian as blue, green, red, alpha.
using Colour = uint32_t;

using ScreenFlags = uint32_t;
inline constexpr ScreenFlags fullScreen = 0x01;
inline constexpr ScreenFlags alphaPrimitives = 0x40;

// The game's picture: 640 by 480 pixels, drawn on one page while the other
// is shown. 32 bits a pixel is the one depth a screen takes.
inline constexpr int32_t gameScreenWidth = 640;
inline constexpr int32_t gameScreenHeight = 480;
inline constexpr int32_t screenDepth = 32;
inline constexpr int32_t gameScreenPages = 2;
// openScreen's refresh when the display's own rate will do.
inline constexpr int32_t anyRefreshRate = 0;

// setMouse's arguments. A negative x leaves the pointer where it is; a
// negative visible or clip leaves that setting as it was.
inline constexpr int32_t mouseStays = -1;
inline constexpr int32_t mouseUnchanged = -1;
inline constexpr int32_t mouseHidden = 0;
inline constexpr int32_t mouseShown = 1;
inline constexpr int32_t mouseFree = 0;
inline constexpr int32_t mouseConfined = 1;

inline constexpr int maxScreenPages = 4;
inline constexpr int32_t maxScreenSide = 16384;

struct ScreenBackend;

// Memory from allocateAligned, given back with freeAligned.
struct AlignedMemoryDeleter {
    void operator()(uint8_t* memory) const { freeAligned(memory); }
};
using AlignedMemory = std::unique_ptr<uint8_t, AlignedMemoryDeleter>;

struct Screen {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t bytesPerPixel = 0;
    int32_t pitch = 0;
    uint32_t colourMask = 0xFFFFFFFF;
    int32_t pageCount = 0;
    // The pages and the changed-row marks, in one block; `pages` and
    // `changedRows` point into it.
    AlignedMemory memory;
    uint8_t* pages[maxScreenPages] = {};  // each 16-byte aligned, height * pitch bytes
    int32_t shownPage = 0;
    int32_t drawingPage = 0;
    uint8_t* changedRows = nullptr;  // one mark per row
    int32_t lockCount = 0;           // changed by the game thread only
    ScreenFlags flags = 0;
    std::string title;
    Colour defaultForeground = 0xFFFFFFFF;
    Colour defaultBackground = 0xFF000000;
    std::atomic<bool> active{false};
    int32_t textColumn = 0;  // console text position, in 8 by 8 cells
    int32_t textRow = 0;
    const ScreenBackend* backend = nullptr;
    void* backendState = nullptr;
};

// The open screen, or null.
Screen* currentScreen();

// The lock the window thread holds for each presentation cycle; the game
// takes it through lockScreen.
std::recursive_mutex& displayLock();

// Ok, or NotAllowed on bad sizes or when no back end could be started.
// DRUSK_SCREEN names the back end to try first ("sdl"), or "null" for a
// screen in memory only.
StatusCode openScreen(int32_t width, int32_t height, int32_t depth, int32_t pages,
                      ScreenFlags flags, int32_t refresh);
// The screen in memory only (the null back end), whatever DRUSK_SCREEN
// says: for tests, benchmarks and tools that draw pictures without showing
// them. Ok, or NotAllowed on bad sizes.
StatusCode openMemoryScreen(int32_t width, int32_t height, int32_t depth, int32_t pages,
                            ScreenFlags flags);
// A screen in a window of the platform's back ends, never in memory only,
// whatever DRUSK_SCREEN says: for tests that look at the window. Ok, or
// NotAllowed on bad sizes or when no window could be opened.
StatusCode openWindowScreen(int32_t width, int32_t height, int32_t depth, int32_t pages,
                            ScreenFlags flags, int32_t refresh);
void closeScreen();
// The names of the back ends the last openScreen tried, in order, joined
// by ", " (for saying what could not be opened).
std::string triedScreenBackends();
void lockScreen();
void unlockScreen(int32_t firstRow, int32_t lastRow);
// Moves the pointer to (x, y) of the picture, shows or hides it, and
// confines it to the picture or frees it; see the mouse* values above.
StatusCode setMouse(int32_t x, int32_t y, int32_t visible, int32_t clip);

// Pixel row y of a page.
inline uint32_t* screenRow(const Screen& screen, int32_t page, int32_t y) {
    return reinterpret_cast<uint32_t*>(screen.pages[page] + static_cast<size_t>(y) * screen.pitch);
}

// The window title for a program path: its file name up to the last dot.
std::string titleFromProgramPath(const std::string& path);

}  // namespace drusk
