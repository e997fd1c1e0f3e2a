// The editor server's sockets, signals and browser on POSIX systems.
#include "editor/server/server_platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

// The process's environment, handed to the browser opener so it sees the same DISPLAY and PATH.
extern char** environ;

namespace drusk::editserver {

namespace {

// Connections the system keeps waiting for the server to take; the server
// takes them at once and turns away those past its own limit.
constexpr int LISTEN_BACKLOG = SOMAXCONN;
// Looked up on PATH by posix_spawnp and given the launch page's path, never the address, so the
// token is on no command line.
constexpr const char* BROWSER_OPENER = "xdg-open";
constexpr const char* LAUNCH_PAGE = "open.html";
// Owner read and write only: no other user can read the token from the launch page.
constexpr mode_t PRIVATE_FILE_MODE = 0600;

// Handles keep descriptors as intptr_t; this narrows them back for the system's calls.
int fd(intptr_t native) {
    return static_cast<int>(native);
}

// SIGINT and SIGTERM: blocked by prepareProcess and taken with sigwait by waitForStopRequest, so
// no handler ever runs on a server thread.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// EAGAIN and EWOULDBLOCK may differ on some systems, so both are tested.
bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

// getrandom may give fewer bytes than asked, so the loop moves on by what arrived until size is
// zero; EINTR just retries.
void fillRandom(uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t got = getrandom(data, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::abort();  // no token without the system's randomness
        }
        data += got;
        size -= static_cast<size_t>(got);
    }
}

// stat follows symbolic links, so a link to a folder counts as one; any failure of stat gives
// false.
bool isFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Drops argv[0], the program's name; argc 0 gives an empty list.
std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// Empty, so parseArguments fails and a castle folder must be named.
std::string defaultCastleFolder() {
    return "";
}

void prepareProcess() {
    // A send to a peer that has gone would otherwise end the process with SIGPIPE; sendSome passes
    // MSG_NOSIGNAL as well.
    signal(SIGPIPE, SIG_IGN);
    // A file past the process's size limit fails its write, which the page
    // is told of, instead of ending the server.
    signal(SIGXFSZ, SIG_IGN);
    // Blocked while the main thread is the only one; threads made later inherit the mask, so the
    // signals stay pending until sigwait takes them.
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void waitForStopRequest() {
    const sigset_t set = stopSignals();
    int received = 0;
    // sigwait returns nonzero only on an error, so the loop waits again until a stop signal really
    // arrives.
    while (sigwait(&set, &received) != 0) {
    }
}

size_t openFileLimit() {
    struct rlimit limit {};
    // A limit that cannot be read or has no bound is taken as 1024.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
    return static_cast<size_t>(limit.rlim_cur);
}

bool openInBrowser(const std::string& url, std::string& scratchFolder) {
    // Without an X11 or Wayland display there is no desktop browser to open.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/drusk-edit-XXXXXX";
    // mkdtemp fills in XXXXXX in place and makes the folder with mode 0700; it is recorded at once
    // so removeScratchFolder clears it even if a later step fails.
    if (mkdtemp(pattern.data()) == nullptr) return false;
    scratchFolder = pattern;
    const std::string page = scratchFolder + "/" + LAUNCH_PAGE;
    // O_EXCL fails on an existing file, so nothing already in the folder is written through;
    // O_CLOEXEC keeps the descriptor from the opener.
    const int out = open(page.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, PRIVATE_FILE_MODE);
    if (out < 0) return false;
    const std::string text =
        "<!doctype html><meta http-equiv=\"refresh\" content=\"0; url=" + url + "\">\n";
    // One write; a short write counts as failure.
    const bool written = write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(out);
    if (!written) return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The opener's standard streams go to /dev/null, so nothing it prints mixes with the address
    // on standard output.
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                         stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An empty mask: otherwise the child would inherit SIGINT and SIGTERM blocked by
    // prepareProcess.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A new session, so Ctrl+C in this terminal reaches neither the opener nor the browser it
    // starts.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    std::string program = BROWSER_OPENER;
    std::array<char*, 3> argv = {program.data(), const_cast<char*>(page.c_str()), nullptr};
    pid_t child = 0;
    // Success means only that the opener started; it is not waited for here.
    const int spawned =
        posix_spawnp(&child, BROWSER_OPENER, &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0;
}

// Removes the one file openInBrowser makes, then the folder; rmdir leaves a folder that still
// holds anything else.
void removeScratchFolder(const std::string& scratchFolder) {
    if (scratchFolder.empty()) return;
    unlink((scratchFolder + "/" + LAUNCH_PAGE).c_str());
    rmdir(scratchFolder.c_str());
}

void SocketHandleKind::close(intptr_t native) {
    ::close(fd(native));
}

// Any non-negative number is a descriptor; NativeHandle's none is -1.
bool SocketHandleKind::isOpen(intptr_t native) {
    return native >= 0;
}

bool listenOnLoopback(uint16_t port, SocketHandle& listener, uint16_t& boundPort,
                      std::string& reason) {
    // Non-blocking for the poll-driven server loop, close-on-exec so the spawned opener does not
    // inherit it.
    const int made = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (made < 0) {
        reason = std::strerror(errno);
        return false;
    }
    // Owned from here, so each failed return below closes it; only success moves it into listener.
    SocketHandle owned(made);
    const int on = 1;
    // A port used a moment ago by an ended server is free again at once.
    setsockopt(made, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(made, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(made, LISTEN_BACKLOG) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    // With port 0 the system chooses; getsockname reads back which port it took.
    socklen_t length = sizeof address;
    getsockname(made, reinterpret_cast<sockaddr*>(&address), &length);
    boundPort = ntohs(address.sin_port);
    listener = std::move(owned);
    return true;
}

NetStatus acceptConnection(const SocketHandle& listener, SocketHandle& connection,
                           std::string& peerAddress, int& peerPort) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // accept4 makes the new socket non-blocking and close-on-exec in the same call.
    const int taken = accept4(fd(listener.native()), reinterpret_cast<sockaddr*>(&peer), &length,
                              SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (taken < 0) {
        // A peer that left before it was taken is just no connection.
        if (wouldBlock(errno) || errno == EINTR || errno == ECONNABORTED) {
            return NetStatus::WouldBlock;
        }
        return NetStatus::Failed;
    }
    connection = SocketHandle(taken);
    // An answer's head and body leave in separate writes: without this the
    // body would wait for the peer's delayed acknowledgement of the head.
    const int on = 1;
    setsockopt(taken, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::array<char, INET_ADDRSTRLEN> text{};
    inet_ntop(AF_INET, &peer.sin_addr, text.data(), text.size());
    peerAddress = text.data();
    peerPort = ntohs(peer.sin_port);
    return NetStatus::Ok;
}

NetResult receiveSome(const SocketHandle& socket, char* data, size_t size) {
    // EINTR retries; 0 bytes is the peer's orderly end and a reset is also reported as Closed, so
    // callers treat both as a hang-up.
    for (;;) {
        const ssize_t got = recv(fd(socket.native()), data, size, 0);
        if (got > 0) return {NetStatus::Ok, static_cast<size_t>(got)};
        if (got == 0) return {NetStatus::Closed, 0};
        if (errno == EINTR) continue;
        if (wouldBlock(errno)) return {NetStatus::WouldBlock, 0};
        return {errno == ECONNRESET ? NetStatus::Closed : NetStatus::Failed, 0};
    }
}

NetResult sendSome(const SocketHandle& socket, const char* data, size_t size) {
    for (;;) {
        // May send less than size, in which case the caller sends the rest; EPIPE and reset both
        // become Closed.
        const ssize_t sent = send(fd(socket.native()), data, size, MSG_NOSIGNAL);
        if (sent >= 0) return {NetStatus::Ok, static_cast<size_t>(sent)};
        if (errno == EINTR) continue;
        if (wouldBlock(errno)) return {NetStatus::WouldBlock, 0};
        return {errno == EPIPE || errno == ECONNRESET ? NetStatus::Closed : NetStatus::Failed, 0};
    }
}

void finishSending(const SocketHandle& socket) {
    // SHUT_WR sends the end after queued data while the read side stays open.
    shutdown(fd(socket.native()), SHUT_WR);
}

void pollSockets(std::vector<PollEntry>& entries, int timeoutMs) {
    std::vector<pollfd> polled(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        polled[i].fd = fd(entries[i].socket->native());
        polled[i].events = entries[i].read ? POLLIN : POLLOUT;
    }
    // On timeout (0) or error (-1) no entry is ready; any revents, POLLHUP and POLLERR included,
    // counts as ready so a hang-up is noticed.
    int ready = poll(polled.data(), polled.size(), timeoutMs);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].ready = ready > 0 && polled[i].revents != 0;
    }
}

bool makeSignalPair(SocketHandle& readEnd, SocketHandle& writeEnd) {
    int ends[2];
    // Both ends non-blocking, so raiseSignal and clearSignal never block.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
        return false;
    }
    readEnd = SocketHandle(ends[0]);
    writeEnd = SocketHandle(ends[1]);
    return true;
}

void raiseSignal(const SocketHandle& writeEnd) {
    const char byte = 1;
    // A full pair is raised already.
    (void)send(fd(writeEnd.native()), &byte, 1, MSG_NOSIGNAL);
}

void clearSignal(const SocketHandle& readEnd) {
    std::array<char, 256> drain{};
    // Reads until nothing is left so the read end stops being readable; many raises since the last
    // clear make one wake-up.
    while (recv(fd(readEnd.native()), drain.data(), drain.size(), 0) > 0) {
    }
}

}  // namespace drusk::editserver
