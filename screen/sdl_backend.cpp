// The sdl back end: a window thread that owns an SdlPresenter and runs a
// presentation cycle whenever a window event arrives or the game has
// marked rows, until the screen closes.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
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
using SdlBackendStateHandle = std::unique_ptr<SdlBackendState>;

// The window thread of the open screen; one screen is open at a time.
SdlBackendStateHandle running;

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
    auto state = std::make_unique<SdlBackendState>();
    try {
        state->thread = std::thread(windowThread, state.get(), &screen, fullScreen);
    } catch (const std::system_error&) {
        // No thread to be had (the process is at its limit): the back end
        // declines as when no window can be made, and the game says so.
        return false;
    }
    SdlPresenter* presenter;
    {
        std::unique_lock<std::mutex> hold(state->startLock);
        state->started.wait(hold, [&] { return state->signalled; });
        presenter = state->presenter;
    }
    if (!presenter) {
        state->thread.join();
        return false;
    }
    running = std::move(state);
    return true;
}

void stopSdl(Screen& screen) {
    SdlBackendStateHandle state = std::move(running);
    if (!state) return;
    // A library that ends the process from the window thread runs the exit
    // clean-up there; that thread cannot wait for itself, nor will it show
    // anything again.
    if (state->thread.get_id() == std::this_thread::get_id()) {
        state->thread.detach();
        (void)state.release();
        screen.active = false;
        return;
    }
    state->stopRequested = true;
    wakeSdlPresenter(*state->presenter);
    {
        std::lock_guard<std::mutex> hold(state->startLock);
        state->lastWakeSent = true;
    }
    state->stopWakeSent.notify_all();
    state->thread.join();
    screen.active = false;
}

void setMouseSdl(Screen&, int32_t x, int32_t y, int32_t visible, int32_t clip) {
    if (!running) return;
    requestPointer(*running->presenter, x, y, visible, clip);
    wakeSdlPresenter(*running->presenter);
}

void rowsMarkedSdl(Screen&) {
    if (running) wakeSdlPresenter(*running->presenter);
}

}  // namespace

const ScreenBackend sdlScreenBackend = {"sdl", startSdl, stopSdl, setMouseSdl, rowsMarkedSdl};

}  // namespace drusk
