// The system's side of stop requests: how they arrive (signals, or
// Windows' console events), and the watcher thread that wakes the game
// for them and keeps the shut-down's time. Each platform's form is in
// stop_request_posix.cpp (the browser build's too) or
// stop_request_windows.cpp; the rest is textin/stop_request.cpp.
#pragma once

#include <chrono>

namespace drusk {

// --- Each platform's form ---

// Installs the handlers that turn the system's stop events into requests.
void installStopHandlers();

// Starts the watcher thread and what wakes it; nothing when no thread
// can be had (waits then look for requests on their own, and ending has
// no bound).
void startWakeWatcher();

// Wakes the watcher, if it runs. Safe from a signal handler: never waits.
void pokeWakeWatcher();

bool watcherRunning();

// Writes the message and an LF to standard error without the C library's
// stdio, which threads held up at the end may have locked.
void writeStopLine(const char* message);

// Leaves word that the shut-down ran past its bound and the process ended
// without the rest of it, where the system keeps such notes for a program
// that may have no console; nothing where standard error is the only place,
// which stays the game's own messages. Called by the watcher as it ends the
// process; never waits.
void noteShutDownCutShort();

// --- Shared, for the watcher of each platform (textin/stop_request.cpp) ---

// What the watcher keeps between two wakes: whether a bound runs and till
// when, and whether the game thread was woken for the request.
struct WatchState {
    bool bounded = false;
    bool woken = false;
    std::chrono::steady_clock::time_point deadline;
};

// The watcher's answer to a wake: starts the bound, wakes the game thread.
void onWatcherWoken(WatchState& state);

// How long the watcher may sleep until its next wake: until the bound
// ends, or noWakeLimit while none runs.
inline constexpr int noWakeLimit = -1;
int msUntilWakeLimit(const WatchState& state);

// Ends the process from the watcher once the bound is over while the game
// thread is held up.
[[noreturn]] void leaveUnfinished();

}  // namespace drusk
