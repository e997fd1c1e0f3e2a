#include "textin/stop_request.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "textin/own_threads.h"
#include "textin/program.h"

namespace drusk {

namespace {

#ifdef _WIN32
// Windows has no signals; its console's Ctrl+C and closing stand for the
// interrupt and the hang-up, and end with their statuses.
constexpr int interruptNumber = 2;
constexpr int hangUpNumber = 1;
constexpr int terminateNumber = 15;
constexpr StopRequest signalRequests[] = {
    {signalExitBase + interruptNumber, nullptr},
    {signalExitBase + terminateNumber, nullptr},
    {signalExitBase + hangUpNumber, nullptr},
};
#else
constexpr StopRequest signalRequests[] = {
    {signalExitBase + SIGINT, nullptr},
    {signalExitBase + SIGTERM, nullptr},
    {signalExitBase + SIGHUP, nullptr},
};
#endif

// A lock-free atomic may be stored from a signal handler.
std::atomic<const StopRequest*> pending{nullptr};
static_assert(std::atomic<const StopRequest*>::is_always_lock_free);
std::atomic<bool> serving{false};
StopAction stopAction = nullptr;
std::atomic<StopWake> stopWake{nullptr};

#ifdef _WIN32
// A console control handler runs on a thread of its own and could wake the
// game itself, but the watcher also keeps the shut-down's time; requests
// set this event, which the watcher waits on.
HANDLE wakeEvent = nullptr;
std::atomic<bool> watching{false};
#else
// A request made in a signal handler cannot wake a waiting thread itself
// (no lock may be taken there); it writes a byte into this pipe, and a
// watcher thread that sleeps on the other end does the waking.
constexpr int noPipe = -1;
std::atomic<int> wakePipeWrite{noPipe};

#endif

// The status the shut-down bound ends the process with, once started.
constexpr int noBound = -1;
std::atomic<int> boundStatus{noBound};

using Clock = std::chrono::steady_clock;
constexpr int pollForever = -1;

void writeLine(const char* message);

void startBound(int status) {
    int none = noBound;
    boundStatus.compare_exchange_strong(none, status);
}

// Ends the process from the watcher while the game thread is held up. Its
// stdio may be locked by the held-up threads, so nothing is flushed.
[[noreturn]] void leaveUnfinished() {
    const StopRequest* request = pending.load();
    if (request && request->message && !serving.exchange(true)) writeLine(request->message);
    ::_exit(boundStatus.load());
}

// What the watcher keeps between two wakes: whether a bound runs and till
// when, and whether the game thread was woken for the request.
struct WatchState {
    bool bounded = false;
    bool woken = false;
    Clock::time_point deadline;
};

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

int msUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

#ifdef _WIN32
// Each setting of the event is a wake; a wait that times out is the end
// of the bound.
void watchWakeEvent() {
    WatchState state;
    for (;;) {
        DWORD wait = state.bounded ? static_cast<DWORD>(msUntil(state.deadline)) : INFINITE;
        DWORD result = WaitForSingleObject(wakeEvent, wait);
        if (result == WAIT_TIMEOUT) leaveUnfinished();
        if (result != WAIT_OBJECT_0) return;
        onWatcherWoken(state);
    }
}

void startWakeWatcher() {
    wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!wakeEvent) return;
    try {
        std::thread(watchWakeEvent).detach();
    } catch (const std::system_error&) {
        CloseHandle(wakeEvent);
        wakeEvent = nullptr;
        return;
    }
    watching = true;
}

void pokeWakeWatcher() {
    if (watching.load()) SetEvent(wakeEvent);
}

bool watcherRunning() {
    return watching.load();
}

// Called on a thread of the system's. Closing the console, logging off and
// shutting down end the process once the handler returns, so the handler
// waits for the game's shut-down, which the bound keeps short.
BOOL WINAPI onConsoleControl(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            requestStop(signalRequests[0]);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            requestStop(signalRequests[2]);
            Sleep(shutDownBoundMs + 1000);
            return TRUE;
        default:
            return FALSE;
    }
}

void writeLine(const char* message) {
    std::string line = std::string(message) + "\n";
    _write(2, line.data(), static_cast<unsigned>(line.size()));
}

#else
// Each byte in the pipe is a wake; a poll that times out is the end of
// the bound.
void watchWakePipe(int fd) {
    WatchState state;
    for (;;) {
        pollfd waiting = {fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, state.bounded ? msUntil(state.deadline) : pollForever);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return;
        if (ready == 0) leaveUnfinished();
        char byte;
        ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        onWatcherWoken(state);
    }
}

void startWakeWatcher() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // Never block a signal handler, even if the watcher fell behind.
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    try {
        std::thread(watchWakePipe, fds[0]).detach();
    } catch (const std::system_error&) {
        // No thread to spare: waits look for requests on their own instead,
        // and ending has no bound.
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    wakePipeWrite = fds[1];
}

void pokeWakeWatcher() {
    int fd = wakePipeWrite.load();
    if (fd == noPipe) return;
    char byte = 1;
    ssize_t ignored = ::write(fd, &byte, 1);
    (void)ignored;
}

void onStopSignal(int signalNumber) {
    for (const StopRequest& request : signalRequests) {
        if (request.status == signalExitBase + signalNumber) requestStop(request);
    }
}

bool watcherRunning() {
    return wakePipeWrite.load() != noPipe;
}

void writeLine(const char* message) {
    std::string line = std::string(message) + "\n";
    const char* data = line.data();
    size_t size = line.size();
    while (size > 0) {
        ssize_t n = ::write(STDERR_FILENO, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

#endif

}  // namespace

#ifdef _WIN32
void catchStopSignals() {
    if (ownThreads && !watcherRunning()) startWakeWatcher();
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}
#else
void catchStopSignals() {
    // Without threads of our own there is no watcher, and no signal to wake
    // it either: the page sends none.
    if (ownThreads && wakePipeWrite.load() == noPipe) startWakeWatcher();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep file reads and waits of the libraries from
    // failing half-way; the game thread notices the request at its next
    // pause, which is never more than 50 milliseconds away once it plays.
    action.sa_flags = SA_RESTART;
    for (const StopRequest& request : signalRequests)
        sigaction(request.status - signalExitBase, &action, nullptr);
}
#endif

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
    if (request->message) writeLine(request->message);
    if (stopAction) stopAction(request->status);
    endProgram(request->status);
}

}  // namespace drusk
