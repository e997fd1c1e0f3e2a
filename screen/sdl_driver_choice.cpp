#include "screen/sdl_driver_choice.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "screen/screen_system.h"
#include "screen/window_icon.h"

namespace drusk {

namespace {

constexpr unsigned glRendererName = 0x1F01;  // GL_RENDERER

// An X server resetting after its last client left refuses connections for
// a moment (another program that connects and leaves over and over makes
// that frequent); video is started once more after this pause before the
// screen settles for less.
constexpr uint32_t videoRetryMs = 200;
using GlGetString = const unsigned char* (*)(unsigned);

// Drivers that open no visible window; SDL falls back to them when nothing
// else works, which would leave the player looking at nothing.
bool isInvisibleDriver(const char* name) {
    return std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0 ||
           std::strcmp(name, "evdev") == 0;
}

bool hasSetting(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Names, in any case, that OpenGL renderer strings give rasterisers running
// on the processor (the last is the one behind OpenGL on a Windows
// subsystem without a GPU).
const char* const softwareRasterisers[] = {
    "llvmpipe", "softpipe", "swrast", "software rasterizer", "swr", "basic render driver"};

// The OpenGL renderer string of the context the renderer made current, or
// null when the renderer is not OpenGL based.
const char* glRendererString(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return nullptr;
    if (std::strncmp(info.name, "opengl", 6) != 0) return nullptr;
    auto getString = reinterpret_cast<GlGetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return nullptr;
    return reinterpret_cast<const char*>(getString(glRendererName));
}

SdlRendererHandle softwareRenderer(SDL_Window* window) {
    SdlRendererHandle renderer(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
    // Nothing here waits for the display's refresh, and pacing the presents
    // to it would only hold back the window thread's next event.
    if (renderer) SDL_RenderSetVSync(renderer.get(), 0);
    return renderer;
}

}  // namespace

// Video is ours; SDL as a whole may be shared with other users (sound), so
// it is shut down only when nothing else still uses it. That also frees
// the hints set here.
void stopVideo() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(0) == 0) SDL_Quit();
}

namespace {

bool startVideoOnce() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_WINDOWS_NO_CLOSE_ON_ALT_F4, "1");
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
    // The software renderer draws into the window's own surface; left to
    // itself SDL would put that surface on an OpenGL texture, which is the
    // software rasteriser again.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A driver the user names is used as named.
    if (hasSetting("SDL_VIDEODRIVER")) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        stopVideo();
        return false;
    }
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (!name || isInvisibleDriver(name)) continue;
        // Without either setting no compositor can be reached, and trying
        // only prints complaints.
        if (std::strcmp(name, "wayland") == 0 && !hasSetting("WAYLAND_DISPLAY") &&
            !hasSetting("XDG_RUNTIME_DIR")) {
            continue;
        }
        // An empty SDL_VIDEODRIVER in the environment would otherwise win
        // over the hint and let SDL pick an invisible driver itself.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, name, SDL_HINT_OVERRIDE);
        bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        if (started) return true;
    }
    stopVideo();
    return false;
}

// Only a display that is named can be expected to answer a second time.
bool displayNamed() {
    return hasSetting("DISPLAY") || hasSetting("WAYLAND_DISPLAY");
}

}  // namespace

bool startVideo() {
    nameWindowClass();
    if (startVideoOnce()) return true;
    if (!displayNamed()) return false;
    SDL_Delay(videoRetryMs);
    return startVideoOnce();
}

RendererPlan planRenderer(const RendererFacts& facts) {
    if (facts.rendererNamed) return RendererPlan::AsNamed;
    if (!facts.gpuDevicePresent) return RendererPlan::Software;
    return RendererPlan::ProbeGpu;
}

RendererFacts currentRendererFacts() {
    return {hasSetting("SDL_RENDER_DRIVER"), gpuDevicePresent()};
}

bool isSoftwareGlRenderer(const char* glRenderer) {
    if (!glRenderer) return false;
    for (const char* name : softwareRasterisers) {
        size_t length = std::strlen(name);
        for (const char* at = glRenderer; *at; ++at) {
            if (strncasecmp(at, name, length) == 0) return true;
        }
    }
    return false;
}

SdlRendererHandle createRenderer(SDL_Window* window, RendererKind& kind, bool* remakeWindow) {
    *remakeWindow = false;
    RendererPlan plan = planRenderer(currentRendererFacts());
    if (plan == RendererPlan::AsNamed) {
        SdlRendererHandle renderer(SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC));
        return renderer ? std::move(renderer) : softwareRenderer(window);
    }
    if (plan == RendererPlan::Software || kind == RendererKind::Software) {
        SdlRendererHandle renderer = softwareRenderer(window);
        if (renderer) {
            kind = RendererKind::Software;
            return renderer;
        }
        // A driver without window surfaces can only draw through the GPU.
    }
    SdlRendererHandle renderer(SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC));
    if (!renderer) return softwareRenderer(window);
    if (kind == RendererKind::Undecided && isSoftwareGlRenderer(glRendererString(renderer.get()))) {
        kind = RendererKind::Software;
        *remakeWindow = true;
        return nullptr;
    }
    if (kind == RendererKind::Undecided) kind = RendererKind::Accelerated;
    return renderer;
}

}  // namespace drusk
