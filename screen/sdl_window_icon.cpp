// The window's icon through SDL; its class is named in each platform's
// own way (screen_system_*.cpp).
#include <SDL.h>

#include "screen/sdl_handles.h"
#include "screen/window_icon.h"

namespace drusk {

void setWindowIcon(SDL_Window* window) {
    if (!window) return;
    // The surface only borrows the pixels; SDL copies them into the window.
    SdlSurfaceHandle surface(SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(windowIconPixels), windowIconSize, windowIconSize, 32,
        windowIconSize * 4, SDL_PIXELFORMAT_ARGB8888));
    if (surface) SDL_SetWindowIcon(window, surface.get());
}

}  // namespace drusk
