// The Windows form of the screen layer's other system calls.
#include "screen/screen_system.h"

#include <windows.h>

#include "screen/window_icon.h"

namespace drusk {

void lowerThreadPriority() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

// Windows has no device tree to look at; the renderer's own probe decides.
bool gpuDevicePresent() {
    return true;
}

bool windowGoesWithProcess() {
    return true;
}

// The names are the X11 window class and the Wayland application id,
// which Windows has not.
void nameWindowClass() {}

}  // namespace drusk
