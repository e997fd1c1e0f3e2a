// The pointer over the picture: hidden, confined to it or moved within it
// as setMouse asked, kept across window switches.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "screen/sdl_presenter.h"
#include "screen/sdl_presenter_state.h"

namespace drusk {

namespace {

// The picture's rectangle in window coordinates, which pointer calls use.
SDL_Rect pictureInWindow(const SdlPresenter& p) {
    // Drawable pixels can outnumber window coordinates on high-DPI displays, so the fitted
    // rectangle is scaled by window size over drawable size; with a 1280 by 960 drawable in a 640
    // by 480 window, picture x 160 becomes 80.
    int ow = 0, oh = 0, ww = 0, wh = 0;
    outputSize(p, &ow, &oh);
    SDL_GetWindowSize(p.window.get(), &ww, &wh);
    PictureRect r = fitPicture(ow, oh, p.screen->width, p.screen->height);
    // A zero drawable size keeps scale 1 instead of dividing by zero.
    double sx = ow > 0 ? static_cast<double>(ww) / ow : 1.0;
    double sy = oh > 0 ? static_cast<double>(wh) / oh : 1.0;
    return {static_cast<int>(std::lround(r.x * sx)), static_cast<int>(std::lround(r.y * sy)),
            std::max(1, static_cast<int>(std::lround(r.width * sx))),
            std::max(1, static_cast<int>(std::lround(r.height * sy)))};
}

}  // namespace

void applyPointer(SdlPresenter& p) {
    if (!p.window) return;
    // The setting is the game's too (setMouse).
    std::lock_guard<std::recursive_mutex> hold(displayLock());
    SDL_Window* window = p.window.get();
    SDL_ShowCursor(p.pointerHidden ? SDL_DISABLE : SDL_ENABLE);
    if (p.pointerConfined) {
        SDL_Rect area = pictureInWindow(p);
        SDL_SetWindowMouseRect(window, &area);
    } else {
        SDL_SetWindowMouseRect(window, nullptr);
    }
    // Warps to the centre of the asked picture pixel: with 320 pixels shown 640 wide, sx is 2 and
    // warpX 10 lands 21 from area.x.
    if (p.warpPending) {
        SDL_Rect area = pictureInWindow(p);
        double sx = static_cast<double>(area.w) / p.screen->width;
        double sy = static_cast<double>(area.h) / p.screen->height;
        SDL_WarpMouseInWindow(window, area.x + static_cast<int>((p.warpX + 0.5) * sx),
                              area.y + static_cast<int>((p.warpY + 0.5) * sy));
        p.warpPending = false;
    }
    // Cleared so the cycle applies nothing again until a request or a resize marks it.
    p.pointerChanged = false;
}

void requestPointer(SdlPresenter& p, int32_t x, int32_t y, int32_t visible, int32_t clip) {
    Screen& s = *p.screen;
    // A negative x asks for no move; y is then ignored.
    if (x >= 0) {
        p.warpX = std::min(x, s.width - 1);
        p.warpY = std::clamp(y, 0, s.height - 1);
        p.warpPending = true;
    }
    // A negative value keeps that setting unchanged.
    if (visible >= 0) p.pointerHidden = visible == 0;
    if (clip >= 0) p.pointerConfined = clip > 0;
    p.pointerChanged = true;
}

}  // namespace drusk
