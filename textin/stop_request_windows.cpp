// The Windows form of stop requests: the console's Ctrl+C and closing, and
// a watcher thread woken through an event.
#include "textin/stop_request_platform.h"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "textin/stop_request.h"

namespace drusk {

namespace {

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

// A console control handler runs on a thread of its own and could wake the
// game itself, but the watcher also keeps the shut-down's time; requests
// set this event, which the watcher waits on.
HANDLE wakeEvent = nullptr;
std::atomic<bool> watching{false};

constexpr char shutDownCutShortNote[] =
    "drusk: the shut-down ran past its bound; the process ended without the rest of it\n";

// Each setting of the event is a wake; a wait that times out is the end
// of the bound.
void watchWakeEvent() {
    WatchState state;
    for (;;) {
        int limit = msUntilWakeLimit(state);
        DWORD wait = limit == noWakeLimit ? INFINITE : static_cast<DWORD>(limit);
        DWORD result = WaitForSingleObject(wakeEvent, wait);
        if (result == WAIT_TIMEOUT) leaveUnfinished();
        if (result != WAIT_OBJECT_0) return;
        onWatcherWoken(state);
    }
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

}  // namespace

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

void installStopHandlers() {
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

// A windowed program has no console: its notes go to the debugger's output,
// which a debugger, a debug monitor or Wine's log shows.
void noteShutDownCutShort() {
    OutputDebugStringA(shutDownCutShortNote);
}

void writeStopLine(const char* message) {
    std::string line = std::string(message) + "\n";
    _write(2, line.data(), static_cast<unsigned>(line.size()));
}

}  // namespace drusk
