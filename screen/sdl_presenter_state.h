// The presenter's record and the jobs that share it, one file each: the
// window's life (sdl_window_life.cpp), presentation (sdl_presentation.cpp),
// the pointer (sdl_pointer.cpp) and the event dispatch with the cycle
// (sdl_presenter.cpp). Only the presenting thread touches it, apart from
// the fields marked otherwise.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>

#include "screen/picture_fit.h"
#include "screen/screen.h"
#include "screen/sdl_controller.h"
#include "screen/sdl_driver_choice.h"
#include "screen/sdl_handles.h"
#include "screen/sdl_key_mapping.h"

namespace drusk {

struct SdlPresenter {
    Screen* screen = nullptr;
    bool fullScreen = false;
    // Declared in this order so the texture goes before its renderer and
    // the renderer before its window.
    SdlWindowHandle window;
    SdlRendererHandle renderer;
    SdlTextureHandle texture;
    RendererKind rendererKind = RendererKind::Undecided;
    uint32_t windowId = 0;
    int displayIndex = 0;  // the display the window is on
    SdlKeyTracker keys;
    SdlControllers controllers;
    bool needsPresent = false;
    bool focused = true;
    bool minimised = false;
    // Where the window form was last, so a switch back puts it there again.
    bool haveWindowPosition = false;
    int windowX = 0;
    int windowY = 0;
    // After a failed switch the window is gone until it can be made again.
    uint32_t nextRetryTicks = 0;
    // Another program destroyed the window; the game is asked to end, and
    // nothing is drawn into the window until then.
    bool windowDestroyed = false;

    // Pointer setting, kept across switches; requests wait for the cycle.
    bool pointerHidden = false;
    bool pointerConfined = false;
    bool pointerChanged = false;
    bool warpPending = false;
    int32_t warpX = 0;
    int32_t warpY = 0;

    // The event that ended the last wait, handled first in the next cycle.
    SDL_Event waitedEvent{};
    bool haveWaitedEvent = false;
    // The user event that ends a wait; pushed by any thread through
    // wakeSdlPresenter, at most one waiting at a time.
    uint32_t wakeEventType = 0;
    std::atomic<bool> wakePending{false};
};

// Window life.
constexpr uint32_t switchRetryMs = 300;
// Makes the window in the given form, without a renderer yet.
bool createWindow(SdlPresenter& p, bool fullScreen);
// Gives the window its renderer and texture and shows the whole page.
bool attachRenderer(SdlPresenter& p);
// Both, the window made again when the renderer needs it.
bool createWindowWithRenderer(SdlPresenter& p, bool fullScreen);
void destroyWindow(SdlPresenter& p);
void destroyRenderer(SdlPresenter& p);
void settleAfterSwitch(SdlPresenter& p);
void switchForm(SdlPresenter& p);
// A full-screen window made again when its display changed size.
void followDisplayChange(SdlPresenter& p);
// After a failed switch: makes the window again once the retry time came.
void retryMissingWindow(SdlPresenter& p);

// Presentation.
void markAllRows(SdlPresenter& p);
bool copyRows(SdlPresenter& p, int32_t first, int32_t last);
void copyMarkedRows(SdlPresenter& p);
// Drawable pixels per window coordinate; above 1 on high-DPI displays.
void outputSize(const SdlPresenter& p, int* width, int* height);

// Pointer.
void applyPointer(SdlPresenter& p);

}  // namespace drusk
