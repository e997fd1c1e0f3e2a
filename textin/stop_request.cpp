#include "textin/stop_request.h"

#include <unistd.h>

#include <atomic>
#include <chrono>

#include "textin/own_threads.h"
#include "textin/program.h"
#include "textin/stop_request_platform.h"

namespace drusk {

namespace {

// A lock-free atomic may be stored from a signal handler.
std::atomic<const StopRequest*> pending{nullptr};
static_assert(std::atomic<const StopRequest*>::is_always_lock_free);
std::atomic<bool> serving{false};
StopAction stopAction = nullptr;
std::atomic<StopWake> stopWake{nullptr};

// The status the shut-down bound ends the process with, once started.
constexpr int noBound = -1;
std::atomic<int> boundStatus{noBound};

using Clock = std::chrono::steady_clock;

void startBound(int status) {
    int none = noBound;
    boundStatus.compare_exchange_strong(none, status);
}

}  // namespace

// The held-up threads may have locked stdio, so nothing is flushed.
[[noreturn]] void leaveUnfinished() {
    const StopRequest* request = pending.load();
    if (request && request->message && !serving.exchange(true)) writeStopLine(request->message);
    noteShutDownCutShort();
    ::_exit(boundStatus.load());
}

// Each wake is a request or the start of the bound. The game thread is
// woken once, for the request; a bound's wake wakes nobody, as it comes
// while the program ends and the wake's objects may be going. Once a bound
// runs the watcher also keeps its time.
void onWatcherWoken(WatchState& state) {
    const StopRequest* request = pending.load();
    if (request) startBound(request->status);
    if (!state.bounded && boundStatus.load() != noBound) {
        state.bounded = true;
        state.deadline = Clock::now() + std::chrono::milliseconds(shutDownBoundMs);
    }
    if (!request || state.woken) return;
    state.woken = true;
    if (StopWake wake = stopWake.load()) wake();
}

int msUntilWakeLimit(const WatchState& state) {
    if (!state.bounded) return noWakeLimit;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(state.deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void catchStopSignals() {
    // Without threads of our own there is no watcher, and no signal to wake
    // it either: the page sends none.
    if (ownThreads && !watcherRunning()) startWakeWatcher();
    installStopHandlers();
}

void boundShutDown(int status) {
    if (!watcherRunning()) return;
    startBound(status);
    pokeWakeWatcher();
}

void requestStop(const StopRequest& request) {
    const StopRequest* none = nullptr;
    if (pending.compare_exchange_strong(none, &request)) pokeWakeWatcher();
}

bool stopRequestsWakeWaiters() {
    return watcherRunning();
}

void setStopWake(StopWake wake) {
    stopWake = wake;
}

bool stopRequested() {
    return pending.load() != nullptr;
}

void setStopAction(StopAction action) {
    stopAction = action;
}

void serveStopRequest() {
    const StopRequest* request = pending.load();
    if (!request) return;
    // The shut-down pauses too (closing the screen waits for the window
    // thread); those pauses must not start it a second time.
    if (serving.exchange(true)) return;
    if (request->message) writeStopLine(request->message);
    if (stopAction) stopAction(request->status);
    endProgram(request->status);
}

}  // namespace drusk
