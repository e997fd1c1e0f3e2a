// The POSIX form of stop requests: the stop signals, and a watcher thread
// woken through a pipe (the browser build's too, which starts no watcher
// and gets no signals).
#include "textin/stop_request_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "textin/stop_request.h"

namespace drusk {

namespace {

constexpr StopRequest signalRequests[] = {
    {signalExitBase + SIGINT, nullptr},
    {signalExitBase + SIGTERM, nullptr},
    {signalExitBase + SIGHUP, nullptr},
};

// A request made in a signal handler cannot wake a waiting thread itself
// (no lock may be taken there); it writes a byte into this pipe, and a
// watcher thread that sleeps on the other end does the waking.
constexpr int noPipe = -1;
std::atomic<int> wakePipeWrite{noPipe};

// poll waits without a limit when given noWakeLimit.
static_assert(noWakeLimit < 0);

// Each byte in the pipe is a wake; a poll that times out is the end of
// the bound.
void watchWakePipe(int fd) {
    WatchState state;
    for (;;) {
        pollfd waiting = {fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, msUntilWakeLimit(state));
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

void onStopSignal(int signalNumber) {
    for (const StopRequest& request : signalRequests) {
        if (request.status == signalExitBase + signalNumber) requestStop(request);
    }
}

}  // namespace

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

bool watcherRunning() {
    return wakePipeWrite.load() != noPipe;
}

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep file reads and waits of the libraries from
    // failing half-way; the game thread notices the request at its next
    // pause, which is never more than 50 milliseconds away once it plays.
    action.sa_flags = SA_RESTART;
    for (const StopRequest& request : signalRequests)
        sigaction(request.status - signalExitBase, &action, nullptr);
    // A display server that drops the connection as the game connects (one
    // resetting as its last client leaves), or a reader of our output that
    // has gone, must not end the game unseen: the write fails instead, and
    // the display's loss or the message's is handled where it is written.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void noteShutDownCutShort() {}

void writeStopLine(const char* message) {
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

}  // namespace drusk
