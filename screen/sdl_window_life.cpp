// The window's life: made in one form or the other, given its renderer,
// switched, followed when its display changes, and made again after a
// failure.
#include <cstring>
#include <mutex>

#include "screen/sdl_presenter_state.h"
#include "screen/window_icon.h"
#include "screen/x11_display.h"

namespace drusk {

namespace {

bool coversItsDisplay(const SdlPresenter& p) {
    SDL_Rect desktop;
    int display = SDL_GetWindowDisplayIndex(p.window.get());
    if (display < 0 || SDL_GetDisplayBounds(display, &desktop) != 0) return true;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(p.window.get(), &x, &y);
    SDL_GetWindowSize(p.window.get(), &w, &h);
    return x == desktop.x && y == desktop.y && w == desktop.w && h == desktop.h;
}

void scheduleRetry(SdlPresenter& p) {
    p.nextRetryTicks = SDL_GetTicks() + switchRetryMs;
}

}  // namespace

void destroyRenderer(SdlPresenter& p) {
    p.texture.reset();
    p.renderer.reset();
}

void destroyWindow(SdlPresenter& p) {
    if (p.window) {
        int display = SDL_GetWindowDisplayIndex(p.window.get());
        if (display >= 0) p.displayIndex = display;
        if (!p.fullScreen) {
            SDL_GetWindowPosition(p.window.get(), &p.windowX, &p.windowY);
            p.haveWindowPosition = true;
        }
    }
    destroyRenderer(p);
    p.window.reset();
    p.windowId = 0;
}

// Full screen is a borderless window over the whole desktop of the display
// the window was on; the display's mode is never changed. On X11 the window
// is placed and sized by us, which works with and without a window manager
// (SDL's own full-screen request needs one). Elsewhere (Wayland, where
// clients cannot place windows, and the rest) SDL's desktop full screen is
// that same borderless window.
bool createWindow(SdlPresenter& p, bool fullScreen) {
    Screen& s = *p.screen;
    uint32_t flags = SDL_WINDOW_ALLOW_HIGHDPI;
    int x = SDL_WINDOWPOS_CENTERED_DISPLAY(p.displayIndex);
    int y = SDL_WINDOWPOS_CENTERED_DISPLAY(p.displayIndex);
    int width = s.width, height = s.height;
    SDL_Rect desktop;
    if (fullScreen) {
        if (SDL_GetDisplayBounds(p.displayIndex, &desktop) != 0) return false;
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && std::strcmp(driver, "x11") == 0) {
            flags |= SDL_WINDOW_BORDERLESS;
            x = desktop.x;
            y = desktop.y;
            width = desktop.w;
            height = desktop.h;
        } else {
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        }
    } else if (p.haveWindowPosition) {
        x = p.windowX;
        y = p.windowY;
    }
    p.window.reset(SDL_CreateWindow(s.title.c_str(), x, y, width, height, flags));
    watchDisplayConnection(p.window.get());
    if (!p.window) return false;
    setWindowIcon(p.window.get());
    p.fullScreen = fullScreen;
    p.windowId = SDL_GetWindowID(p.window.get());
    SDL_RaiseWindow(p.window.get());
    applyPointer(p);
    return true;
}

bool attachRenderer(SdlPresenter& p) {
    Screen& s = *p.screen;
    bool remakeWindow = false;
    p.renderer = createRenderer(p.window.get(), p.rendererKind, &remakeWindow);
    if (remakeWindow) {
        bool full = p.fullScreen;
        destroyWindow(p);
        if (!createWindow(p, full)) return false;
        p.renderer = createRenderer(p.window.get(), p.rendererKind, &remakeWindow);
    }
    if (!p.renderer) return false;
    // The alpha byte is never shown, so the texture ignores it.
    p.texture.reset(SDL_CreateTexture(p.renderer.get(), SDL_PIXELFORMAT_RGB888,
                                      SDL_TEXTUREACCESS_STREAMING, s.width, s.height));
    if (!p.texture) return false;
    SDL_SetTextureScaleMode(p.texture.get(), SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(p.texture.get(), SDL_BLENDMODE_NONE);
    // Only the page and the pointer setting are shared with the game; the
    // renderer is made without the lock, so the game can go on meanwhile.
    std::lock_guard<std::recursive_mutex> hold(displayLock());
    if (!copyRows(p, 0, s.height - 1)) return false;
    p.needsPresent = true;
    // A confined or moved pointer is placed again by the drawable's size.
    p.pointerChanged = true;
    return true;
}

bool createWindowWithRenderer(SdlPresenter& p, bool fullScreen) {
    if (createWindow(p, fullScreen) && attachRenderer(p)) return true;
    destroyWindow(p);
    return false;
}

void settleAfterSwitch(SdlPresenter& p) {
    markAllRows(p);
    p.focused = true;
    p.minimised = false;
    p.screen->active = true;
}

// The form changes by making the window again, which works the same with
// and without a window manager.
void switchForm(SdlPresenter& p) {
    bool from = p.fullScreen;
    p.pointerConfined = false;
    if (p.window) SDL_SetWindowMouseRect(p.window.get(), nullptr);
    destroyWindow(p);
    if (!createWindowWithRenderer(p, !from) && !createWindowWithRenderer(p, from)) {
        p.fullScreen = from;
        scheduleRetry(p);
    }
    settleAfterSwitch(p);
}

void followDisplayChange(SdlPresenter& p) {
    if (!p.fullScreen || !p.window || coversItsDisplay(p)) return;
    destroyWindow(p);
    if (!createWindowWithRenderer(p, true) && !createWindowWithRenderer(p, false)) {
        scheduleRetry(p);
    }
    settleAfterSwitch(p);
}

void retryMissingWindow(SdlPresenter& p) {
    if (p.window || !SDL_TICKS_PASSED(SDL_GetTicks(), p.nextRetryTicks)) return;
    if (createWindowWithRenderer(p, p.fullScreen) || createWindowWithRenderer(p, !p.fullScreen)) {
        settleAfterSwitch(p);
    } else {
        scheduleRetry(p);
    }
}

}  // namespace drusk
