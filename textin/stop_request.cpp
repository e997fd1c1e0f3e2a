#include "textin/stop_request.h"

#include <signal.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "textin/own_threads.h"
#include "textin/program.h"

namespace drusk {

namespace {

constexpr StopRequest signalRequests[] = {
    {signalExitBase + SIGINT, nullptr},
    {signalExitBase + SIGTERM, nullptr},
    {signalExitBase + SIGHUP, nullptr},
};

// A lock-free atomic may be stored from a signal handler.
std::atomic<const StopRequest*> pending{nullptr};
static_assert(std::atomic<const StopRequest*>::is_always_lock_free);
std::atomic<bool> serving{false};
StopAction stopAction = nullptr;
std::atomic<StopWake> stopWake{nullptr};

// A request made in a signal handler cannot wake a waiting thread itself
// (no lock may be taken there); it writes a byte into this pipe, and a
// watcher thread that sleeps on the other end does the waking.
constexpr int noPipe = -1;
int wakePipeRead = noPipe;
std::atomic<int> wakePipeWrite{noPipe};

void watchWakePipe(int fd) {
    for (;;) {
        char byte;
        ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (StopWake wake = stopWake.load()) wake();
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
        // No thread to spare: waits look for requests on their own instead.
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    wakePipeRead = fds[0];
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

}  // namespace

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

void requestStop(const StopRequest& request) {
    const StopRequest* none = nullptr;
    if (pending.compare_exchange_strong(none, &request)) pokeWakeWatcher();
}

bool stopRequestsWakeWaiters() {
    return wakePipeWrite.load() != noPipe;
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
