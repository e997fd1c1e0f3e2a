// The window's icon and class through SDL.
#include <SDL.h>

#include <cstdlib>

#include "screen/sdl_handles.h"
#include "screen/window_icon.h"

namespace drusk {

void nameWindowClass() {
    // SDL 2 takes both from the environment only; without them it uses the
    // program file's name, which a castle author's copy may have changed.
    // Set on the thread that starts video while the game thread waits.
#ifndef _WIN32
    setenv("SDL_VIDEO_X11_WMCLASS", windowClassName, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", windowClassName, 0);
#endif
}

void setWindowIcon(SDL_Window* window) {
    if (!window) return;
    // The surface only borrows the pixels; SDL copies them into the window.
    SdlSurfaceHandle surface(SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(windowIconPixels), windowIconSize, windowIconSize, 32,
        windowIconSize * 4, SDL_PIXELFORMAT_ARGB8888));
    if (surface) SDL_SetWindowIcon(window, surface.get());
}

}  // namespace drusk
