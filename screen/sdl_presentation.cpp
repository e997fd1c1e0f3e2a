// Presentation: the marked rows of the shown page into the window's
// streaming texture, and the texture onto the window, scaled to fit.
#include <cstring>

#include "screen/sdl_presenter.h"
#include "screen/sdl_presenter_state.h"
#include "screen/x11_display.h"

namespace drusk {

namespace {

PictureRect pictureTarget(const SdlPresenter& p) {
    int w = 0, h = 0;
    outputSize(p, &w, &h);
    return fitPicture(w, h, p.screen->width, p.screen->height);
}

}  // namespace

void outputSize(const SdlPresenter& p, int* width, int* height) {
    if (!p.renderer || SDL_GetRendererOutputSize(p.renderer.get(), width, height) != 0) {
        SDL_GetWindowSize(p.window.get(), width, height);
    }
}

void markAllRows(SdlPresenter& p) {
    std::memset(p.screen->changedRows, 1, static_cast<size_t>(p.screen->height));
}

// Streaming texture memory is write-only, so the whole span from the first
// to the last marked row is written.
bool copyRows(SdlPresenter& p, int32_t first, int32_t last) {
    Screen& s = *p.screen;
    SDL_Rect span = {0, first, s.width, last - first + 1};
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(p.texture.get(), &span, &pixels, &pitch) != 0) return false;
    auto* out = static_cast<uint8_t*>(pixels);
    size_t rowBytes = static_cast<size_t>(s.width) * 4;
    if (pitch == s.pitch) {
        std::memcpy(out, screenRow(s, s.shownPage, first), rowBytes * span.h);
    } else {
        for (int32_t y = first; y <= last; ++y) {
            std::memcpy(out + static_cast<size_t>(y - first) * pitch, screenRow(s, s.shownPage, y),
                        rowBytes);
        }
    }
    SDL_UnlockTexture(p.texture.get());
    return true;
}

void copyMarkedRows(SdlPresenter& p) {
    if (!p.texture) return;
    Screen& s = *p.screen;
    int32_t first = 0;
    while (first < s.height && !s.changedRows[first])
        ++first;
    if (first == s.height) return;
    int32_t last = s.height - 1;
    while (!s.changedRows[last])
        --last;
    if (!copyRows(p, first, last)) return;  // marks stay for the next cycle
    std::memset(s.changedRows + first, 0, static_cast<size_t>(last - first + 1));
    p.needsPresent = true;
}

void presentIfChanged(SdlPresenter& p) {
    if (!p.needsPresent || !p.renderer || !p.texture || p.windowDestroyed ||
        displayConnectionLost()) {
        return;
    }
    PictureRect target = pictureTarget(p);
    SDL_Rect dst = {target.x, target.y, target.width, target.height};
    SDL_SetRenderDrawColor(p.renderer.get(), 0, 0, 0, 255);
    SDL_RenderClear(p.renderer.get());
    SDL_RenderCopy(p.renderer.get(), p.texture.get(), nullptr, &dst);
    SDL_RenderPresent(p.renderer.get());
    p.needsPresent = false;
}

}  // namespace drusk
