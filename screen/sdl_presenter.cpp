// The presenter's cycle: waiting for work, the dispatch of every window
// event, and the copy of the marked rows after it.
#include "screen/sdl_presenter.h"

#include <mutex>

#include "screen/keyboard.h"
#include "screen/screen_system.h"
#include "screen/sdl_presenter_state.h"
#include "screen/x11_display.h"
#include "textin/program.h"

namespace drusk {

namespace {

// SDL stops the screen saver for good where the display offers that, and
// otherwise by nudging it each time events are pumped; a wait lasting this
// long keeps those nudges coming well within the saver's shortest delay.
constexpr int screenSaverNudgeMs = 20000;

// Once the display connection is gone nothing may touch it again, not even
// SDL's own teardown, so the thread only idles until it is stopped.
constexpr int lostDisplayIdleMs = 10;

void activationChanged(SdlPresenter& p) {
    p.screen->active = p.focused && !p.minimised;
    markAllRows(p);
    p.needsPresent = true;
}

void handleWindowEvent(SdlPresenter& p, const SDL_WindowEvent& event) {
    // Events of a window that a switch replaced say nothing about this one.
    if (event.windowID != p.windowId) return;
    switch (event.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            p.focused = true;
            activationChanged(p);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            p.focused = false;
            activationChanged(p);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            p.minimised = true;
            activationChanged(p);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            p.minimised = false;
            activationChanged(p);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            if (!p.fullScreen && p.screen->active) switchForm(p);
            break;
        case SDL_WINDOWEVENT_MOVED:
            if (!p.fullScreen) {
                p.windowX = event.data1;
                p.windowY = event.data2;
                p.haveWindowPosition = true;
            }
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            p.needsPresent = true;
            if (p.pointerConfined) p.pointerChanged = true;
            break;
        default:
            break;
    }
}

// The dispatch of every event the window thread takes from SDL, under the
// display lock.
void handleEvent(SdlPresenter& p, const SDL_Event& event) {
    if (followWindowDestruction(event, p.window.get())) p.windowDestroyed = true;
    followKeyboardLayout(p.keys, event, p.window.get());
    handleControllerEvent(p.controllers, event);
    SdlKeyInput keys = mapSdlEvent(event, p.keys);
    for (int i = 0; i < keys.count; ++i)
        pushKey(keys.codes[i]);
    if (keys.switchForm && p.screen->active) switchForm(p);
    switch (event.type) {
        case SDL_WINDOWEVENT:
            handleWindowEvent(p, event.window);
            break;
        case SDL_DISPLAYEVENT:
            // A full-screen window follows its display's new size.
            followDisplayChange(p);
            markAllRows(p);
            p.needsPresent = true;
            break;
        case SDL_RENDER_TARGETS_RESET:
            markAllRows(p);
            p.needsPresent = true;
            break;
        case SDL_RENDER_DEVICE_RESET:
            if (p.window) {
                destroyRenderer(p);
                if (!attachRenderer(p)) {
                    destroyWindow(p);
                    p.nextRetryTicks = SDL_GetTicks() + switchRetryMs;
                }
            }
            markAllRows(p);
            p.needsPresent = true;
            break;
        default:
            break;
    }
}

}  // namespace

SdlPresenterHandle openSdlPresenter(Screen& screen, bool fullScreen) {
    if (!startVideo()) return nullptr;
    SdlPresenterHandle p(new SdlPresenter);
    p->screen = &screen;
    p->wakeEventType = SDL_RegisterEvents(1);
    bool created;
    {
        std::lock_guard<std::recursive_mutex> hold(displayLock());
        created = p->wakeEventType != static_cast<uint32_t>(-1) && createWindow(*p, fullScreen);
    }
    if (!created) return nullptr;
    SDL_DisableScreenSaver();
    SDL_StartTextInput();
    // The wait for window work paces the pads itself, so that it can block.
    takeOverControllerUpdates();
    startControllers(p->controllers);
    return p;
}

void finishSdlPresenter(SdlPresenter& p) {
    if (p.window && attachRenderer(p)) return;
    std::lock_guard<std::recursive_mutex> hold(displayLock());
    bool wanted = p.fullScreen;
    destroyWindow(p);
    if (!createWindowWithRenderer(p, !wanted)) {
        p.fullScreen = wanted;
        p.nextRetryTicks = SDL_GetTicks() + switchRetryMs;
    }
    settleAfterSwitch(p);
}

SdlPresenterHandle createSdlPresenter(Screen& screen, bool fullScreen) {
    SdlPresenterHandle p = openSdlPresenter(screen, fullScreen);
    if (!p || !attachRenderer(*p)) return nullptr;
    return p;
}

namespace {

// Drops the presenter without a call to SDL for what it holds.
void forgetPresenter(SdlPresenter* p) {
    for (OpenController& controller : p->controllers.open)
        (void)controller.release();
    (void)p->texture.release();
    (void)p->renderer.release();
    (void)p->window.release();
    delete p;
}

}  // namespace

void SdlPresenterDeleter::operator()(SdlPresenter* p) const {
    if (!p) return;
    if (displayConnectionLost()) {
        // The window and all that hangs on it went with the display.
        forgetPresenter(p);
        return;
    }
    stopControllers(p->controllers);
    // The pointer's confinement is the whole desktop's, not the window's:
    // given back in every case.
    if (p->window) SDL_SetWindowMouseRect(p->window.get(), nullptr);
    SDL_ShowCursor(SDL_ENABLE);
    if (programEnding() && windowGoesWithProcess()) {
        // The renderer is released all the same: its device keeps a thread
        // of the graphics driver's, which the process's exit would cut off
        // wherever it stands, and Wine then takes long enough to end the
        // process that its server kills it (status 137, not 0).
        destroyRenderer(*p);
        SDL_EnableScreenSaver();
        forgetPresenter(p);
        return;
    }
    destroyWindow(*p);
    SDL_EnableScreenSaver();
    delete p;
    stopVideo();
}

void waitForWindowWork(SdlPresenter& p) {
    if (displayConnectionLost()) {
        SDL_Delay(lostDisplayIdleMs);
        return;
    }
    int timeout = screenSaverNudgeMs;
    for (int32_t untilControllers :
         {controllerUpdateWaitMs(p.controllers), controllerWaitMs(p.controllers)}) {
        if (untilControllers >= 0 && untilControllers < timeout) timeout = untilControllers;
    }
    if (!p.window) {
        int32_t untilRetry = static_cast<int32_t>(p.nextRetryTicks - SDL_GetTicks());
        timeout = untilRetry > 0 ? untilRetry : 1;
    }
    p.haveWaitedEvent = SDL_WaitEventTimeout(&p.waitedEvent, timeout) == 1;
}

void wakeSdlPresenter(SdlPresenter& p) {
    // Without a display the window thread no longer waits on SDL's events,
    // and SDL's wake-up would write to the dead connection.
    if (displayConnectionLost()) return;
    if (p.wakePending.exchange(true)) return;
    SDL_Event wake{};
    wake.type = p.wakeEventType;
    SDL_PushEvent(&wake);
}

void runLockedCycle(SdlPresenter& p) {
    if (displayConnectionLost()) return;  // until the game's shut-down stops the thread
    std::lock_guard<std::recursive_mutex> hold(displayLock());
    // Rows marked from here on come with a wake of their own.
    p.wakePending = false;
    retryMissingWindow(p);
    if (p.haveWaitedEvent) {
        p.haveWaitedEvent = false;
        handleEvent(p, p.waitedEvent);
    }
    // What the pads changed is queued now and taken with the rest below.
    updateControllers(p.controllers);
    SDL_Event event;
    while (SDL_PollEvent(&event))
        handleEvent(p, event);
    repeatControllerKeys(p.controllers);
    // After the events, so rows that a switch or an activation change
    // marked are shown in this cycle too.
    copyMarkedRows(p);
    if (p.pointerChanged) applyPointer(p);
}

bool presenterFullScreen(const SdlPresenter& p) {
    return p.fullScreen;
}

const char* presenterRendererName(const SdlPresenter& p) {
    SDL_RendererInfo info;
    if (!p.renderer || SDL_GetRendererInfo(p.renderer.get(), &info) != 0 || !info.name) return "";
    return info.name;
}

}  // namespace drusk
