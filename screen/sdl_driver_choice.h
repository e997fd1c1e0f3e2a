// Which SDL video driver opens the window and which renderer draws into
// it. A streaming picture through OpenGL on a software rasteriser costs
// far more time and memory than SDL's own software renderer, so OpenGL is
// used only where a GPU backs it.
#pragma once

#include <SDL.h>

#include "screen/sdl_handles.h"

namespace drusk {

// Starts SDL video on the driver the user names, else on the first real
// driver that starts (never the invisible ones); false when none does, also
// after a second try a moment later where a display is named.
bool startVideo();
// Shuts video down, and SDL as a whole once nothing else uses it.
void stopVideo();

enum class RendererPlan : uint8_t {
    AsNamed,   // the user named a renderer: SDL's own choice honours it
    Software,  // no GPU to be had: SDL's software renderer straight away
    ProbeGpu,  // try the accelerated renderer and keep it if a GPU backs it
};

struct RendererFacts {
    bool rendererNamed;  // SDL_RENDER_DRIVER is set
    bool gpuDevicePresent;
};

RendererPlan planRenderer(const RendererFacts& facts);

// What this machine says for planRenderer.
RendererFacts currentRendererFacts();

// True when an OpenGL renderer string names a rasteriser that runs on the
// processor.
bool isSoftwareGlRenderer(const char* glRenderer);

// What a window ended up with, so later windows of the run skip the probe.
enum class RendererKind : uint8_t { Undecided, Accelerated, Software };

// Creates the renderer for a window following the plan. A probe that finds
// OpenGL on a software rasteriser asks for the window to be made again
// (kind becomes Software, null returned, *remakeWindow set), since the
// window now carries OpenGL properties the software renderer does not use.
SdlRendererHandle createRenderer(SDL_Window* window, RendererKind& kind, bool* remakeWindow);

}  // namespace drusk
