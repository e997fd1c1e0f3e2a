// Ends the game from outside its own logic: a stop signal (SIGINT, SIGTERM,
// SIGHUP) or the display going away. A request is recorded wherever it
// happens (a signal handler, the window thread) and served on the game
// thread at its next pause, through the game's normal shut-down, so the
// sound is released and the screen closed as on every other way out.
#pragma once

namespace drusk {

// A stop signal ends the program with this plus the signal's number, as a
// shell reports a process the signal ended.
inline constexpr int signalExitBase = 128;

// Installs the handlers of the stop signals. Called early in main, before
// any library can put handlers of its own in their place (libraries leave
// a signal alone once it has a handler).
void catchStopSignals();

// Why the program is asked to end: its exit status, and a line for
// standard error (null for none).
struct StopRequest {
    int status;
    const char* message;
};

// Records a request; it must live for the rest of the run. The first
// request wins. Safe from any thread and from a signal handler.
void requestStop(const StopRequest& request);

bool stopRequested();

// What serving a request runs: the game's shut-down, ending the program
// with the status. Without one, endProgram is called directly.
using StopAction = void (*)(int status);
void setStopAction(StopAction action);

// What wakes the game thread where it waits for something other than
// time (a key, say), so that it notices a request; called on a thread of
// its own, never in a signal handler.
using StopWake = void (*)();
void setStopWake(StopWake wake);

// Whether a request wakes the game thread through the stop wake. False when
// no watcher thread could be started: a wait for anything but time must
// then end every stopPollInterval to look for a request itself.
bool stopRequestsWakeWaiters();
inline constexpr int stopPollIntervalMs = 50;

// Called by the game thread where it pauses: when a stop was requested,
// writes its message and runs the stop action; does not return then.
void serveStopRequest();

// How long ending may take from a stop request or from endProgram. A thread
// stuck in a call to a display that no longer answers (a stopped X server)
// would hold the shut-down for ever, and the game thread may be waiting for
// the display lock that such a thread holds; past this the process ends
// without the rest of its clean-up, with the status it was to end with
// (and the request's message, if nobody wrote it yet).
inline constexpr int shutDownBoundMs = 2000;

// Starts that bound for ending with the status, unless one runs already;
// a stop request starts it by itself. Needs the watcher that
// catchStopSignals starts; without it (or without threads) it does
// nothing. Not for a signal handler.
void boundShutDown(int status);

}  // namespace drusk
