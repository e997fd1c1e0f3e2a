// The editor server's sockets, console and browser on Windows.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come before it.
#include <bcrypt.h>
#include <shellapi.h>
#include <windows.h>

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include "editor/server/server_platform.h"
#include "textin/program.h"
#include "textin/wide_path_windows.h"

namespace drusk::editserver {

namespace {

constexpr WORD WINSOCK_VERSION_WANTED = MAKEWORD(2, 2);
constexpr int LISTEN_BACKLOG = SOMAXCONN;
// Windows has no per-process descriptor limit that sockets count against;
// the connection gate's own cap is what bounds them.
constexpr size_t OPEN_HANDLE_ROOM = 16384;
constexpr const wchar_t* LAUNCH_PAGE = L"open.html";
constexpr const wchar_t* SCRATCH_PREFIX = L"drusk-edit-";
constexpr int SCRATCH_NAME_TRIES = 16;
// Closing the console, logging off or shutting down end the process as
// soon as the handler returns (and at most about 5 s later regardless), so
// the handler holds the process while main's shut-down removes the
// temporary files; main's return ends the process first.
constexpr DWORD CLOSE_HOLD_MS = 4500;
// ShellExecute's results above this are success.
constexpr INT_PTR SHELL_EXECUTE_OK = 32;

// Set by the console's handler, waited on by waitForStopRequest.
HANDLE stopEvent = nullptr;

SOCKET socketOf(intptr_t native) {
    return static_cast<SOCKET>(native);
}

std::string socketError() {
    return "socket error " + std::to_string(WSAGetLastError());
}

bool setNonBlocking(SOCKET socket) {
    u_long on = 1;
    return ioctlsocket(socket, FIONBIO, &on) == 0;
}

// A TCP socket the browser started from here never inherits.
SOCKET newSocket() {
    return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

sockaddr_in loopbackAddress(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

BOOL WINAPI onConsoleControl(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            SetEvent(stopEvent);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            SetEvent(stopEvent);
            Sleep(CLOSE_HOLD_MS);
            return TRUE;
        default:
            return FALSE;
    }
}

std::wstring temporaryFolder() {
    std::array<wchar_t, MAX_PATH + 1> path{};
    const DWORD length = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0 || length >= path.size()) return {};
    return std::wstring(path.data(), length);
}

bool writeWholeFile(const std::wstring& path, const std::string& text) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD wrote = 0;
    const bool written =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) &&
        wrote == text.size();
    CloseHandle(file);
    return written;
}

std::string hexOf(const uint8_t* data, size_t size) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += DIGITS[data[i] >> 4];
        out += DIGITS[data[i] & 0xF];
    }
    return out;
}

// A new folder of the user's own under the temporary folder.
bool makeScratchFolder(std::wstring& folder) {
    const std::wstring base = temporaryFolder();
    if (base.empty()) return false;
    for (int attempt = 0; attempt < SCRATCH_NAME_TRIES; ++attempt) {
        std::array<uint8_t, 8> random{};
        fillRandom(random.data(), random.size());
        const std::wstring candidate =
            base + SCRATCH_PREFIX + wideFromUtf8(hexOf(random.data(), random.size()));
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            folder = candidate;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

}  // namespace

void fillRandom(uint8_t* data, size_t size) {
    if (BCryptGenRandom(nullptr, data, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) !=
        0) {
        std::abort();  // no token without the system's randomness
    }
}

bool isFolder(const std::string& path) {
    const std::wstring wide = systemPathOf(wideFromUtf8(path));
    if (wide.empty()) return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::vector<std::string> programArguments(int, char**) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        // An argument that is not valid UTF-16 stays empty, which no
        // option or castle folder is.
        arguments.push_back(utf8FromWide(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

// Double-clicked, the program edits the castle it lies in, as the game
// plays the castle beside it.
std::string defaultCastleFolder() {
    std::string program;
    if (!programPath(program)) return "";
    const size_t separator = lastPathSeparator(program);
    return separator == std::string::npos ? "" : program.substr(0, separator);
}

void prepareProcess() {
    WSADATA data{};
    WSAStartup(WINSOCK_VERSION_WANTED, &data);
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void waitForStopRequest() {
    WaitForSingleObject(stopEvent, INFINITE);
}

size_t openFileLimit() {
    return OPEN_HANDLE_ROOM;
}

bool openInBrowser(const std::string& url, std::string& scratchFolder) {
    std::wstring folder;
    if (!makeScratchFolder(folder)) return false;
    scratchFolder = utf8FromWide(folder);
    const std::wstring page = folder + L"\\" + LAUNCH_PAGE;
    const std::string text =
        "<!doctype html><meta http-equiv=\"refresh\" content=\"0; url=" + url + "\">\n";
    if (!writeWholeFile(page, text)) return false;
    // The desktop opens the page with the program .html files open with;
    // the address and its token stay in the page, on no command line.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > SHELL_EXECUTE_OK;
}

void removeScratchFolder(const std::string& scratchFolder) {
    if (scratchFolder.empty()) return;
    const std::wstring folder = wideFromUtf8(scratchFolder);
    DeleteFileW((folder + L"\\" + LAUNCH_PAGE).c_str());
    RemoveDirectoryW(folder.c_str());
}

void SocketHandleKind::close(intptr_t native) {
    closesocket(socketOf(native));
}

bool SocketHandleKind::isOpen(intptr_t native) {
    return socketOf(native) != INVALID_SOCKET;
}

bool listenOnLoopback(uint16_t port, SocketHandle& listener, uint16_t& boundPort,
                      std::string& reason) {
    const SOCKET made = newSocket();
    if (made == INVALID_SOCKET) {
        reason = socketError();
        return false;
    }
    SocketHandle owned(static_cast<intptr_t>(made));
    // No other program may take the same port beside this one (Windows'
    // SO_REUSEADDR would let it); a port left by an ended server is free
    // at once on Windows regardless.
    const BOOL on = TRUE;
    setsockopt(made, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
               sizeof on);
    sockaddr_in address = loopbackAddress(port);
    if (bind(made, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(made, LISTEN_BACKLOG) != 0 || !setNonBlocking(made)) {
        reason = socketError();
        return false;
    }
    int length = sizeof address;
    getsockname(made, reinterpret_cast<sockaddr*>(&address), &length);
    boundPort = ntohs(address.sin_port);
    listener = std::move(owned);
    return true;
}

NetStatus acceptConnection(const SocketHandle& listener, SocketHandle& connection,
                           std::string& peerAddress, int& peerPort) {
    sockaddr_in peer{};
    int length = sizeof peer;
    const SOCKET taken =
        accept(socketOf(listener.native()), reinterpret_cast<sockaddr*>(&peer), &length);
    if (taken == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        // A peer that left before it was taken is just no connection.
        if (error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR) {
            return NetStatus::WouldBlock;
        }
        return NetStatus::Failed;
    }
    connection = SocketHandle(static_cast<intptr_t>(taken));
    SetHandleInformation(reinterpret_cast<HANDLE>(taken), HANDLE_FLAG_INHERIT, 0);
    if (!setNonBlocking(taken)) return NetStatus::Failed;
    // An answer's head and body leave in separate writes: without this the
    // body would wait for the peer's delayed acknowledgement of the head.
    const BOOL on = TRUE;
    setsockopt(taken, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    std::array<char, INET_ADDRSTRLEN> text{};
    inet_ntop(AF_INET, &peer.sin_addr, text.data(), text.size());
    peerAddress = text.data();
    peerPort = ntohs(peer.sin_port);
    return NetStatus::Ok;
}

NetResult receiveSome(const SocketHandle& socket, char* data, size_t size) {
    const int got = recv(socketOf(socket.native()), data, static_cast<int>(size), 0);
    if (got > 0) return {NetStatus::Ok, static_cast<size_t>(got)};
    if (got == 0) return {NetStatus::Closed, 0};
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return {NetStatus::WouldBlock, 0};
    const bool hungUp = error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN;
    return {hungUp ? NetStatus::Closed : NetStatus::Failed, 0};
}

NetResult sendSome(const SocketHandle& socket, const char* data, size_t size) {
    const int sent = send(socketOf(socket.native()), data, static_cast<int>(size), 0);
    if (sent >= 0) return {NetStatus::Ok, static_cast<size_t>(sent)};
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return {NetStatus::WouldBlock, 0};
    const bool hungUp = error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN;
    return {hungUp ? NetStatus::Closed : NetStatus::Failed, 0};
}

void finishSending(const SocketHandle& socket) {
    shutdown(socketOf(socket.native()), SD_SEND);
}

void pollSockets(std::vector<PollEntry>& entries, int timeoutMs) {
    std::vector<WSAPOLLFD> polled(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        polled[i].fd = socketOf(entries[i].socket->native());
        polled[i].events = entries[i].read ? POLLRDNORM : POLLWRNORM;
    }
    const int ready = WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), timeoutMs);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].ready = ready > 0 && polled[i].revents != 0;
    }
}

// Windows has no socketpair: the pair is a loopback connection made here,
// through a listener that takes this one connection and goes.
bool makeSignalPair(SocketHandle& readEnd, SocketHandle& writeEnd) {
    SocketHandle listener;
    uint16_t port = 0;
    std::string reason;
    if (!listenOnLoopback(0, listener, port, reason)) return false;
    SocketHandle writing(static_cast<intptr_t>(newSocket()));
    if (!writing.isOpen()) return false;
    const sockaddr_in address = loopbackAddress(port);
    if (connect(socketOf(writing.native()), reinterpret_cast<const sockaddr*>(&address),
                sizeof address) != 0) {
        return false;
    }
    // The connection is made already; the accept waits for nothing more.
    std::vector<PollEntry> waiting = {{&listener, true, false}};
    pollSockets(waiting, -1);
    SocketHandle reading;
    std::string peer;
    int peerPort = 0;
    if (acceptConnection(listener, reading, peer, peerPort) != NetStatus::Ok) return false;
    // Another local program could have connected first: the pair is ours
    // only if the accepted end is the one connected here.
    sockaddr_in own{};
    int length = sizeof own;
    if (getsockname(socketOf(writing.native()), reinterpret_cast<sockaddr*>(&own), &length) != 0 ||
        ntohs(own.sin_port) != peerPort) {
        return false;
    }
    if (!setNonBlocking(socketOf(writing.native()))) return false;
    const BOOL on = TRUE;
    // Each raise goes out at once, not held back to join the next.
    setsockopt(socketOf(writing.native()), IPPROTO_TCP, TCP_NODELAY,
               reinterpret_cast<const char*>(&on), sizeof on);
    readEnd = std::move(reading);
    writeEnd = std::move(writing);
    return true;
}

void raiseSignal(const SocketHandle& writeEnd) {
    const char byte = 1;
    // A full pair is raised already.
    (void)send(socketOf(writeEnd.native()), &byte, 1, 0);
}

void clearSignal(const SocketHandle& readEnd) {
    std::array<char, 256> drain{};
    while (recv(socketOf(readEnd.native()), drain.data(), static_cast<int>(drain.size()), 0) > 0) {
    }
}

}  // namespace drusk::editserver
