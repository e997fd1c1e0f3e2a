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

}  // namespace drusk
