// The game's icon on its window, and the name by which desktops match the
// window to its menu entry. The pixels are compiled in, so the program
// reads nothing at run time but the castle beside it.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace drusk {

inline constexpr int windowIconSize = 64;
// 0xAARRGGBB, straight alpha, top row first. Written at build time by
// tools/icon/make_icons from the same drawing as the installed icons.
extern const uint32_t windowIconPixels[windowIconSize * windowIconSize];

// The X11 window class (name and class) and the Wayland application id:
// the name of the desktop file, whatever the program file is called.
inline constexpr char windowClassName[] = "drusk";

// Call before SDL's video starts; names SDL reads only then. A name the
// user set for SDL in the environment is kept.
void nameWindowClass();
void setWindowIcon(SDL_Window* window);

}  // namespace drusk
