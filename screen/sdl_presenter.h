// The SDL window that shows the screen: created, cycled and destroyed by one
// thread, which makes every SDL video and event call. The window thread of
// the sdl back end drives it; the benchmark drives it directly.
#pragma once

#include <cstdint>
#include <memory>

#include "screen/screen.h"

namespace drusk {

struct SdlPresenter;
struct SdlPresenterDeleter {
    // Closes the window and SDL video; on the thread that opened them.
    void operator()(SdlPresenter* presenter) const;
};
using SdlPresenterHandle = std::unique_ptr<SdlPresenter, SdlPresenterDeleter>;

// Starts SDL video and opens the window full screen (a borderless window
// over the whole desktop) or as a 640 by 480 window, still without the
// renderer that draws into it; null when it cannot. The screen's pages
// must already exist.
SdlPresenterHandle openSdlPresenter(Screen& screen, bool fullScreen);
// Gives the opened window its renderer and shows the page in it. When that
// fails the other form is tried, and then the window is made again later
// as after a failed switch.
void finishSdlPresenter(SdlPresenter& presenter);
// Both at once.
SdlPresenterHandle createSdlPresenter(Screen& screen, bool fullScreen);

// Blocks until a window event arrives or wakeSdlPresenter is called; the
// event is handled by the next cycle.
void waitForWindowWork(SdlPresenter& presenter);
// Ends a wait of the presenting thread, or the next one. Any thread may
// call it; wakes that are not yet taken count once.
void wakeSdlPresenter(SdlPresenter& presenter);

// The part of a presentation cycle done under the display lock: handles
// every waiting window event, copies the marked rows into the texture and
// clears the marks.
void runLockedCycle(SdlPresenter& presenter);
// Shows the texture when anything changed since it was last shown. Needs no
// lock: only the presenting thread touches the texture.
void presentIfChanged(SdlPresenter& presenter);

// Records a setMouse request for the next cycle. Call with the display
// lock held.
void requestPointer(SdlPresenter& presenter, int32_t x, int32_t y, int32_t visible, int32_t clip);

bool presenterFullScreen(const SdlPresenter& presenter);
// SDL's name of the renderer the window draws with ("software",
// "opengl", ...), or "" while it has none.
const char* presenterRendererName(const SdlPresenter& presenter);

}  // namespace drusk
