// What the X server tells beyond SDL: the keyboard layout's AltGr key, the
// loss of the connection, and the window destroyed by another program. All
// do nothing on other video drivers.
#pragma once

#include <SDL.h>

#include "screen/sdl_key_mapping.h"

namespace drusk {

// Lets a lost connection to the window's X server end the game through its
// shut-down (with a one-line message and status 1) instead of Xlib ending
// the process from the window thread, and has SDL hand on the news of the
// window's destruction (see followWindowDestruction).
void watchDisplayConnection(SDL_Window* window);

// True when the event tells that another program destroyed the window
// (xdotool windowclose does): no key can reach the game any more, so it is
// asked to end like after a lost display. Nothing may be drawn into the
// window from then on.
bool followWindowDestruction(const SDL_Event& event, SDL_Window* window);

// True once a watched connection is gone: nothing may be closed through it
// any more (Xlib would end the process from inside the closing call).
bool displayConnectionLost();

// True when the layout the window's X server uses makes the right Alt key
// AltGr (ISO_Level3_Shift or Mode_switch).
bool rightAltIsAltGr(SDL_Window* window);

// Before an event is mapped: a press of the right Alt key asks the server
// again what that key is, so a layout changed while the game runs counts.
void followKeyboardLayout(SdlKeyTracker& tracker, const SDL_Event& event, SDL_Window* window);

}  // namespace drusk
