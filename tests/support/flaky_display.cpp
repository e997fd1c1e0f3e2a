/*
 * Takes a free display number between 600 and 699 by binding its abstract socket name, then one
 * thread polls a stop pipe, the listener and both sockets of every link. The first accepted
 * connection is closed unanswered. Each later one is joined to a new connection to the real
 * display's socket, and bytes are copied both ways until either side closes. links_ is touched
 * only by that thread until the destructor has joined it, and the counters are atomic because
 * tests read them from their own thread.
 */
#include "flaky_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace drusk::testing {

namespace {

// Where local X servers listen: Linux clients try the abstract name first,
// then the file of the same name.
const std::string socketDirectory = "/tmp/.X11-unix/X";
// Display numbers far above those servers pick for themselves.
constexpr int firstFreeNumber = 600;
// Inclusive, so 100 numbers are tried.
constexpr int lastFreeNumber = 699;
constexpr size_t pumpBytes = 64 * 1024;

// The length counts only the name's bytes and no trailing zero, and for an abstract name the
// leading zero byte too: "/tmp/.X11-unix/X5" is 17 bytes, so its abstract address is the sun_path
// offset plus 18.
socklen_t socketAddress(const std::string& path, bool abstract, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    size_t at = abstract ? 1 : 0;  // an abstract name starts with a zero byte
    std::memcpy(address.sun_path + at, path.data(), path.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size());
}

// A fresh socket for each try, since one whose connect failed is closed before the next form is
// tried.
int connectTo(const std::string& path) {
    for (bool abstract : {true, false}) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        sockaddr_un address;
        socklen_t length = socketAddress(path, abstract, address);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return fd;
        close(fd);
    }
    return -1;
}

// Retries a write interrupted by a signal; a zero or failed write gives false.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

FlakyDisplay::FlakyDisplay(const std::string& realDisplay) {
    // The number after the last colon, its screen part dropped: ":5.0" leads to the socket
    // "/tmp/.X11-unix/X5".
    size_t colon = realDisplay.rfind(':');
    if (colon == std::string::npos) {
        error_ = "not a local display: " + realDisplay;
        return;
    }
    std::string number = realDisplay.substr(colon + 1);
    realSocket_ = socketDirectory + number.substr(0, number.find('.'));
    // A number whose abstract name is taken is in use; one whose file or
    // lock file exists may be too.
    for (int n = firstFreeNumber; n <= lastFreeNumber && listenFd_ < 0; ++n) {
        std::string number = std::to_string(n);
        std::string path = socketDirectory + number;
        std::string lockFile = "/tmp/.X";
        lockFile += number;
        lockFile += "-lock";
        // Binding the abstract name fails when that name is taken, but the file and the lock file
        // are checked here first.
        if (access(path.c_str(), F_OK) == 0 || access(lockFile.c_str(), F_OK) == 0) continue;
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A socket that cannot be made ends the whole search, which then reports no free number.
        if (fd < 0) break;
        sockaddr_un address;
        socklen_t length = socketAddress(path, true, address);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 8) == 0) {
            listenFd_ = fd;
            // name_ is set only for the number actually bound, and the loop condition stops at the
            // first one.
            name_ = ":" + number;
        } else {
            close(fd);
        }
    }
    if (listenFd_ < 0) {
        error_ = "no free display number";
        return;
    }
    if (pipe2(stopPipe_, O_CLOEXEC) != 0) {
        close(listenFd_);
        listenFd_ = -1;
        error_ = "no pipe";
        return;
    }
    // Started only after the listener and the stop pipe exist, since run() polls both.
    thread_ = std::thread(&FlakyDisplay::run, this);
}

FlakyDisplay::~FlakyDisplay() {
    if (thread_.joinable()) {
        char byte = 1;
        (void)writeAll(stopPipe_[1], &byte, 1);
        thread_.join();
    }
    for (const Link& link : links_) {
        close(link.client);
        close(link.server);
    }
    for (int fd : {listenFd_, stopPipe_[0], stopPipe_[1]}) {
        if (fd >= 0) close(fd);
    }
}

void FlakyDisplay::accept() {
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    // Only the serving thread changes refused_, so the check and the increment cannot race; the
    // first client is closed before any byte of the server's greeting.
    if (refused_.load() == 0) {
        ++refused_;
        close(client);
        return;
    }
    // When the real server cannot be reached, the client is closed and counted neither as refused
    // nor as passed.
    int server = connectTo(realSocket_);
    if (server < 0) {
        close(client);
        return;
    }
    ++passed_;
    links_.push_back({client, server});
}

// One read of up to 64 KiB, written on in full; an end of file, a read error or a failed write
// gives false.
bool FlakyDisplay::pump(int from, int to) {
    char buffer[pumpBytes];
    ssize_t n;
    do {
        n = read(from, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    return n > 0 && writeAll(to, buffer, static_cast<size_t>(n));
}

// One thread serves every connection. Writes block until the other side
// reads, which both an X server and Xlib always do in time.
void FlakyDisplay::run() {
    for (;;) {
        // Rebuilt every round because links_ changes: link i's client sits at 2 + 2i and its
        // server at 3 + 2i.
        std::vector<pollfd> watched = {{stopPipe_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const Link& link : links_) {
            watched.push_back({link.client, POLLIN, 0});
            watched.push_back({link.server, POLLIN, 0});
        }
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[0].revents) return;
        // Links still open are gathered in their old order, so the next round's indices match
        // again.
        std::vector<Link> open;
        for (size_t i = 0; i < links_.size(); ++i) {
            const Link& link = links_[i];
            bool alive = true;
            // A hang-up also sets revents; the read then returns 0 and the link is closed.
            if (watched[2 + 2 * i].revents) alive = pump(link.client, link.server);
            if (alive && watched[3 + 2 * i].revents) alive = pump(link.server, link.client);
            if (alive) {
                open.push_back(link);
            } else {
                close(link.client);
                close(link.server);
            }
        }
        links_ = std::move(open);
        // Accepting after links_ is rebuilt keeps a new link out of this round's index layout.
        if (watched[1].revents & POLLIN) accept();
    }
}

}  // namespace drusk::testing
