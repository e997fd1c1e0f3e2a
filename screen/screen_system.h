// The screen layer's other system calls: the picture decoders' priority,
// the GPU device, the window's class (nameWindowClass, window_icon.h).
// Each platform's form is in screen_system_posix.cpp (the browser build's
// too) or screen_system_windows.cpp.
#pragma once

namespace drusk {

// Lowers the calling thread's priority below the other threads' of the
// program and the window system's.
void lowerThreadPriority();

// Whether the machine has a device a GPU driver could use; true where that
// cannot be told, so that the renderer's own probe decides.
bool gpuDevicePresent();

// Whether the system takes a program's windows away with its process, so
// that a program at its end may leave its window open (its renderer is
// still released). Windows does; there hiding a window that had the focus
// makes Wine's X11 driver wait for a window manager to confirm it, up to
// 2 s, and a bare X server has none. The X11 and Wayland windows are closed
// as usual, which gives the display back what SDL changed.
bool windowGoesWithProcess();

}  // namespace drusk
