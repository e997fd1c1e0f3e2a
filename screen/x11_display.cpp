#include "screen/x11_display.h"

#include <SDL_syswm.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "textin/program.h"
#include "textin/stop_request.h"

#if defined(SDL_VIDEO_DRIVER_X11) && defined(DRUSK_WITH_X11)
#include <X11/XKBlib.h>
#include <X11/extensions/Xext.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#define DRUSK_HAVE_X11 1
#endif

namespace drusk {

#if DRUSK_HAVE_X11

namespace {

constexpr StopRequest displayLost = {exitFatal, "drusk: the connection to the display was lost"};
constexpr StopRequest windowDestroyed = {exitFatal,
                                         "drusk: the window was destroyed by another program"};

// XKB's name of the right Alt key's place on the keyboard, whatever the
// layout puts on it.
constexpr char rightAltKeyName[] = "RALT";

std::atomic<bool> lost{false};
XextErrorHandler previousExtensionError = nullptr;

Display* x11Display(SDL_Window* window) {
    if (!window) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

// Returning lets the window thread go on with a connection whose every
// call now fails at once, until the game thread's shut-down stops it.
// Xlib takes the connection's lock for good before calling this, expecting
// the process to end here; the lock is given back, or the libraries that
// close their use of the connection at exit (GLX) would wait for ever.
void connectionLost(Display* display, void*) {
    XUnlockDisplay(display);
    lost = true;
    requestStop(displayLost);
}

// Xlib's own handler prints two lines; the game says it in one, and what
// happens next is the connection's exit handler's (connectionLost).
int quietIoError(Display*) {
    return 0;
}

// A failed request (a drawable the server has just let go, typically while
// it goes away) costs at most that request; Xlib's own handler would end
// the process from the window thread.
int ignoreRequestError(Display*, XErrorEvent*) {
    return 0;
}

// A dead connection has no extensions either; the renderer still asks for
// them on its way out, and each answer would be a line on standard error.
int quietWhenLost(Display* display, const char* extension, const char* reason) {
    if (lost || !previousExtensionError) return 0;
    return previousExtensionError(display, extension, reason);
}

struct KeyboardFree {
    void operator()(XkbDescPtr keyboard) const { XkbFreeKeyboard(keyboard, 0, True); }
};
using KeyboardDescription = std::unique_ptr<XkbDescRec, KeyboardFree>;

int rightAltKeycode(const XkbDescRec& keyboard) {
    if (!keyboard.names || !keyboard.names->keys) return 0;
    for (int code = keyboard.min_key_code; code <= keyboard.max_key_code; ++code) {
        if (std::strncmp(keyboard.names->keys[code].name, rightAltKeyName, XkbKeyNameLength) == 0) {
            return code;
        }
    }
    return 0;
}

// Xlib's error handlers are the process's, not a connection's. Handlers that
// others put in place (a test's, SDL's, which hands on to the one it found)
// are kept; Xlib's own ones would end the process.
void returnFromErrors() {
    XErrorHandler current = XSetErrorHandler(nullptr);
    XErrorHandler xlibDefault = XSetErrorHandler(nullptr);
    XSetErrorHandler(current == xlibDefault ? ignoreRequestError : current);
    XIOErrorHandler currentIo = XSetIOErrorHandler(nullptr);
    XIOErrorHandler xlibDefaultIo = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(currentIo == xlibDefaultIo ? quietIoError : currentIo);
}

XID x11Window(SDL_Window* window) {
    if (!window) return None;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return None;
    return info.info.x11.window;
}

}  // namespace

// Every connection the process opens gets the handlers at birth, before any
// request on it can fail:
// - SDL keeps a connection of its own beside the window's, only to wake its
//   event wait, and no call hands it out. The game thread writes to it when
//   it wakes the window thread; if the server is gone by then, Xlib's exit
//   handler would end the process there, inside SDL's wake-up lock, and the
//   clean-up that joins the window thread would wait for that lock for ever.
//   The exit handler is taken when the error strikes, so it must be in place
//   before.
// - SDL notes the error handler it finds when it opens the display and puts
//   it back before it closes the display; the errors that closing reports
//   (of a window another program destroyed, say) go to that one, which must
//   return rather than end the process from the window thread.
extern "C" Display* XOpenDisplay(const char* name) {
    using OpenDisplay = Display* (*)(const char*);
    static const auto next = reinterpret_cast<OpenDisplay>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    Display* display = next ? next(name) : nullptr;
    if (!display) return nullptr;
    returnFromErrors();
    XSetIOErrorExitHandler(display, connectionLost, nullptr);
    return display;
}

void watchDisplayConnection(SDL_Window* window) {
    Display* display = x11Display(window);
    if (!display) return;
    returnFromErrors();
    XextErrorHandler previous = XSetExtensionErrorHandler(quietWhenLost);
    if (previous != quietWhenLost) previousExtensionError = previous;
    XSetIOErrorExitHandler(display, connectionLost, nullptr);
    // The window's destruction reaches SDL only as a system event.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool followWindowDestruction(const SDL_Event& event, SDL_Window* window) {
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg) return false;
    const SDL_SysWMmsg& message = *event.syswm.msg;
    if (message.subsystem != SDL_SYSWM_X11 || message.msg.x11.event.type != DestroyNotify) {
        return false;
    }
    // Windows the game replaced itself (a switch of form) are not this one.
    XID destroyed = message.msg.x11.event.xdestroywindow.window;
    if (destroyed == None || destroyed != x11Window(window)) return false;
    requestStop(windowDestroyed);
    return true;
}

bool displayConnectionLost() {
    return lost.load();
}

bool rightAltIsAltGr(SDL_Window* window) {
    Display* display = x11Display(window);
    if (!display) return false;
    KeyboardDescription keyboard(XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd));
    if (!keyboard || XkbGetNames(display, XkbKeyNamesMask, keyboard.get()) != Success) return false;
    int code = rightAltKeycode(*keyboard);
    if (code == 0) return false;
    XkbStateRec state;
    int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    KeySym sym = XkbKeycodeToKeysym(display, static_cast<::KeyCode>(code), group, 0);
    if (sym == NoSymbol) sym = XkbKeycodeToKeysym(display, static_cast<::KeyCode>(code), 0, 0);
    return sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch;
}

#else

void watchDisplayConnection(SDL_Window*) {}

bool followWindowDestruction(const SDL_Event&, SDL_Window*) {
    return false;
}

bool displayConnectionLost() {
    return false;
}

bool rightAltIsAltGr(SDL_Window*) {
    return false;
}

#endif

void followKeyboardLayout(SdlKeyTracker& tracker, const SDL_Event& event, SDL_Window* window) {
    if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_RALT &&
        event.key.repeat == 0) {
        tracker.rightAltIsAltGr = rightAltIsAltGr(window);
    }
}

}  // namespace drusk
