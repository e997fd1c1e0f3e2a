// The sdl back end: a window thread that owns an SdlPresenter and runs a
// presentation cycle whenever a window event arrives or the game has
// marked rows, until the screen closes.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "screen/screen_backend.h"
#include "screen/sdl_presenter.h"

namespace drusk {

namespace {

struct SdlBackendState {
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    std::mutex startLock;
    std::condition_variable started;
    bool signalled = false;
    SdlPresenter* presenter = nullptr;  // owned by the window thread; set once before signalling
    // The stopper's last wake touches the presenter after stopRequested is
    // set, so the window thread keeps the presenter until that wake is sent.
    std::condition_variable stopWakeSent;
    bool lastWakeSent = false;
};

void waitForLastWake(SdlBackendState& state) {
    std::unique_lock<std::mutex> hold(state.startLock);
    state.stopWakeSent.wait(hold, [&] { return state.lastWakeSent; });
}

void windowThread(SdlBackendState* state, Screen* screen, bool fullScreen) {
    // Named so that tools listing the program's threads can tell it apart.
    pthread_setname_np(pthread_self(), "drusk-window");
    SdlPresenterHandle presenter = openSdlPresenter(*screen, fullScreen);
    if (presenter) screen->active = true;
    {
        std::lock_guard<std::mutex> hold(state->startLock);
        state->presenter = presenter.get();
        state->signalled = true;
    }
    state->started.notify_all();
    if (!presenter) return;
    // The game goes on loading while the renderer is made.
    finishSdlPresenter(*presenter);
    for (;;) {
        runLockedCycle(*presenter);
        presentIfChanged(*presenter);
        if (state->stopRequested.load()) break;
        waitForWindowWork(*presenter);
    }
    waitForLastWake(*state);
}

bool startSdl(Screen& screen, bool fullScreen, int32_t) {
    auto* state = new SdlBackendState;
    state->thread = std::thread(windowThread, state, &screen, fullScreen);
    SdlPresenter* presenter;
    {
        std::unique_lock<std::mutex> hold(state->startLock);
        state->started.wait(hold, [&] { return state->signalled; });
        presenter = state->presenter;
    }
    if (!presenter) {
        state->thread.join();
        delete state;
        return false;
    }
    screen.backendState = state;
    return true;
}

void stopSdl(Screen& screen) {
    auto* state = static_cast<SdlBackendState*>(screen.backendState);
    if (!state) return;
    state->stopRequested = true;
    wakeSdlPresenter(*state->presenter);
    {
        std::lock_guard<std::mutex> hold(state->startLock);
        state->lastWakeSent = true;
    }
    state->stopWakeSent.notify_all();
    state->thread.join();
    screen.backendState = nullptr;
    screen.active = false;
    delete state;
}

void setMouseSdl(Screen& screen, int32_t x, int32_t y, int32_t visible, int32_t clip) {
    auto* state = static_cast<SdlBackendState*>(screen.backendState);
    if (!state) return;
    requestPointer(*state->presenter, x, y, visible, clip);
    wakeSdlPresenter(*state->presenter);
}

void rowsMarkedSdl(Screen& screen) {
    auto* state = static_cast<SdlBackendState*>(screen.backendState);
    if (state) wakeSdlPresenter(*state->presenter);
}

}  // namespace

const ScreenBackend sdlScreenBackend = {"sdl", startSdl, stopSdl, setMouseSdl, rowsMarkedSdl};

}  // namespace drusk
