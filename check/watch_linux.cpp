#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "check/watch.h"

namespace drusk::check {

namespace {

// An editor's save is a burst (write to a new file, rename, change mode);
// the check waits this long after the last event of it.
constexpr int settleMilliseconds = 60;
constexpr uint32_t changes = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                             IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// Reads and drops every waiting event; false when the descriptor failed.
bool drainEvents(int fd) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Waits for an event; false on a failure other than a signal.
bool waitReadable(int fd, int timeoutMilliseconds, bool& ready) {
    pollfd p{fd, POLLIN, 0};
    int n;
    do {
        n = ::poll(&p, 1, timeoutMilliseconds);
    } while (n < 0 && errno == EINTR);
    ready = n > 0;
    return n >= 0;
}

}  // namespace

struct CastleWatch {
    int fd = -1;
    std::string dir;
};

void CastleWatchDeleter::operator()(CastleWatch* watch) const {
    if (watch->fd >= 0) ::close(watch->fd);
    delete watch;
}

// The folders are watched anew after each change, so that img/ made or
// renamed after the start is watched too.
static bool addWatches(CastleWatch& watch) {
    if (inotify_add_watch(watch.fd, watch.dir.c_str(), changes) < 0) return false;
    for (const char* folder : {"/img", "/sfx"})
        inotify_add_watch(watch.fd, (watch.dir + folder).c_str(), changes);
    return true;
}

OwnedCastleWatch watchCastle(const std::string& dir) {
    OwnedCastleWatch watch(new CastleWatch);
    watch->dir = dir;
    watch->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->fd < 0 || !addWatches(*watch)) return nullptr;
    return watch;
}

bool waitForChange(CastleWatch& watch) {
    bool ready = false;
    while (!ready)
        if (!waitReadable(watch.fd, -1, ready)) return false;
    do {
        if (!drainEvents(watch.fd)) return false;
        if (!waitReadable(watch.fd, settleMilliseconds, ready)) return false;
    } while (ready);
    return addWatches(watch);
}

}  // namespace drusk::check
