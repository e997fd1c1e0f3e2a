// The POSIX form of the screen layer's other system calls.
#include "screen/screen_system.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "screen/window_icon.h"

namespace drusk {

namespace {

// Ten steps nicer than the program's other threads.
constexpr int lowerNiceness = 10;

}  // namespace

void lowerThreadPriority() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), lowerNiceness);
}

// A GPU driver needs a DRM node (render or card) or, for the vendor driver
// without DRM, its own device. Where the device tree cannot be read at all
// the probe decides.
bool gpuDevicePresent() {
    if (access("/dev/nvidia0", F_OK) == 0) return true;
    DIR* dri = opendir("/dev/dri");
    if (!dri) return access("/dev", F_OK) != 0;
    bool found = false;
    while (dirent* entry = readdir(dri)) {
        if (std::strncmp(entry->d_name, "renderD", 7) == 0 ||
            std::strncmp(entry->d_name, "card", 4) == 0) {
            found = true;
            break;
        }
    }
    closedir(dri);
    return found;
}

bool windowGoesWithProcess() {
    return false;
}

void nameWindowClass() {
    // SDL 2 takes both from the environment only; without them it uses the
    // program file's name, which a castle author's copy may have changed.
    // Set on the thread that starts video while the game thread waits.
    setenv("SDL_VIDEO_X11_WMCLASS", windowClassName, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", windowClassName, 0);
}

}  // namespace drusk
