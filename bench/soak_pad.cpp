// A game controller for the soak, plugged into the game's own process from
// outside. Preloaded into the program (LD_PRELOAD), this library attaches
// one of SDL's virtual game controllers as soon as the game has started
// SDL's controller support, and moves it as commands arrive, one a line,
// on the FIFO named by DRUSK_SOAK_PAD_FIFO:
//
//   press NAME      a button pressed, by SDL's name: a, start, back, dpup, ...
//   release NAME    and let go
//   axis NAME N     an axis (leftx, lefty, ...) at N, -32768 to 32767
//   unplug          the pad taken out
//   plug            and put back
//
// The game itself has no hook for this. The library stands in for
// SDL_InitSubSystem, SDL_QuitSubSystem and SDL_Quit, hands every call on
// to SDL, and keeps the pad inside the life of SDL's controller support:
// SDL frees every joystick when that support stops, so a command that came
// during the game's shut-down would otherwise touch freed memory. One lock
// orders the commands against those calls.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "virtual_pad.h"

namespace {

constexpr char fifoVariable[] = "DRUSK_SOAK_PAD_FIFO";
constexpr char padName[] = "drusk soak pad";
constexpr size_t commandBytes = 128;  // far more than the longest command
constexpr Uint32 controllerSupport = SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK;

struct Pad {
    std::mutex lock;
    bool controllersUp = false;  // SDL's controller support has started
    bool pluggedIn = true;       // as the commands left it
    bool readerStarted = false;
    SDL_Joystick* joystick = nullptr;  // open while attached
    SDL_JoystickID id = -1;
};

// Constant-initialised and trivially destroyed, so the reader thread may
// still use it while the process exits.
constinit Pad pad;

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void attachLocked() {
    if (pad.joystick || !pad.controllersUp || !pad.pluggedIn) return;
    SDL_VirtualJoystickDesc desc = drusk::testing::standardPadDescription(padName);
    // Device indexes shift as joysticks come and go; SDL's lock keeps this
    // one still until it is open.
    SDL_LockJoysticks();
    int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index >= 0) {
        pad.joystick = SDL_JoystickOpen(index);
        if (pad.joystick) {
            pad.id = SDL_JoystickInstanceID(pad.joystick);
        } else {
            SDL_JoystickDetachVirtual(index);
        }
    }
    SDL_UnlockJoysticks();
}

void detachLocked() {
    if (!pad.joystick) return;
    SDL_LockJoysticks();
    SDL_JoystickClose(pad.joystick);
    pad.joystick = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == pad.id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
    SDL_UnlockJoysticks();
    pad.id = -1;
}

void applyLocked(const char* command) {
    char name[32];
    int value = 0;
    if (std::strcmp(command, "plug") == 0) {
        pad.pluggedIn = true;
        attachLocked();
    } else if (std::strcmp(command, "unplug") == 0) {
        pad.pluggedIn = false;
        detachLocked();
    } else if (!pad.joystick) {
        return;  // nothing to press while the pad is out
    } else if (std::sscanf(command, "press %31s", name) == 1) {
        SDL_JoystickSetVirtualButton(pad.joystick, SDL_GameControllerGetButtonFromString(name),
                                     SDL_PRESSED);
    } else if (std::sscanf(command, "release %31s", name) == 1) {
        SDL_JoystickSetVirtualButton(pad.joystick, SDL_GameControllerGetButtonFromString(name),
                                     SDL_RELEASED);
    } else if (std::sscanf(command, "axis %31s %d", name, &value) == 2) {
        if (value < SDL_JOYSTICK_AXIS_MIN) value = SDL_JOYSTICK_AXIS_MIN;
        if (value > SDL_JOYSTICK_AXIS_MAX) value = SDL_JOYSTICK_AXIS_MAX;
        SDL_JoystickSetVirtualAxis(pad.joystick, SDL_GameControllerGetAxisFromString(name),
                                   static_cast<Sint16>(value));
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads commands until the soak closes its end of the FIFO.
void readCommands(const char* path) {
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(path, "re"));
    if (!in) return;
    char line[commandBytes];
    while (std::fgets(line, sizeof line, in.get())) {
        line[std::strcspn(line, "\n")] = '\0';
        std::lock_guard<std::mutex> hold(pad.lock);
        applyLocked(line);
    }
}

void controllersStarted() {
    std::lock_guard<std::mutex> hold(pad.lock);
    pad.controllersUp = true;
    attachLocked();
    const char* path = std::getenv(fifoVariable);
    if (pad.readerStarted || !path) return;
    pad.readerStarted = true;
    // Detached: it waits on the FIFO for as long as the game runs, and the
    // game's end ends it.
    std::thread(readCommands, path).detach();
}

void controllersStopping() {
    std::lock_guard<std::mutex> hold(pad.lock);
    detachLocked();
    pad.controllersUp = false;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int SDL_InitSubSystem(Uint32 flags) {
    static const auto sdl = next<int (*)(Uint32)>("SDL_InitSubSystem");
    int result = sdl(flags);
    if (result == 0 && (flags & SDL_INIT_GAMECONTROLLER)) controllersStarted();
    return result;
}

__attribute__((visibility("default"))) void SDL_QuitSubSystem(Uint32 flags) {
    static const auto sdl = next<void (*)(Uint32)>("SDL_QuitSubSystem");
    if (!(flags & controllerSupport)) {
        sdl(flags);
        return;
    }
    controllersStopping();
    sdl(flags);
    // Started more than once, the support may still be up.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) controllersStarted();
}

__attribute__((visibility("default"))) void SDL_Quit(void) {
    static const auto sdl = next<void (*)(void)>("SDL_Quit");
    controllersStopping();
    sdl();
}

}  // extern "C"
