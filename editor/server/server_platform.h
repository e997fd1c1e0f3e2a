// The system's calls of the editor's server beyond its folder access
// (castle_folder.h): sockets, the process, the browser. Each platform's form
// is in server_platform_posix.cpp or server_platform_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/server/native_handle.h"

namespace drusk::editserver {

// --- the process

// Random bytes from the system's generator, fit for the access token.
void fillRandom(uint8_t* data, size_t size);

bool isFolder(const std::string& path);

// The program's arguments after its name, as UTF-8 (on Windows taken from
// the wide command line, whatever the console's code page).
std::vector<std::string> programArguments(int argc, char** argv);

// The castle edited when the command line names none: "" where one must be
// named (a terminal's user always can); on Windows, where the program is
// double-clicked, the folder that holds it.
std::string defaultCastleFolder();

// Before any thread starts: a peer that hangs up never kills the process
// through a signal, and Ctrl+C and the end request of the system wait for
// waitForStopRequest, on whatever thread they arrive.
void prepareProcess();

// Returns when the user presses Ctrl+C or the system asks the program to
// end.
void waitForStopRequest();

// How many files and sockets the process may hold open at once.
size_t openFileLimit();

// Opens the address in the desktop's browser through a private page that
// forwards to it, so the token is in no program's command line; false when
// there is no desktop or no browser. The page lies in a private folder,
// given back in `scratchFolder` to be removed at the end.
bool openInBrowser(const std::string& url, std::string& scratchFolder);
void removeScratchFolder(const std::string& scratchFolder);

// --- sockets, all non-blocking

struct SocketHandleKind {
    static void close(intptr_t native);
    static bool isOpen(intptr_t native);
};
using SocketHandle = NativeHandle<SocketHandleKind>;

enum class NetStatus : uint8_t {
    Ok,
    WouldBlock,  // nothing to take or no room now
    Closed,      // the peer hung up
    Failed,
};

struct NetResult {
    NetStatus status = NetStatus::Ok;
    size_t count = 0;
};

// Listens on 127.0.0.1 at `port` (a free one for 0); the port taken goes to
// boundPort, the system's words to `reason` on failure.
bool listenOnLoopback(uint16_t port, SocketHandle& listener, uint16_t& boundPort,
                      std::string& reason);

// A waiting connection and its peer's address; WouldBlock when none waits,
// Failed when the system cannot take one now (out of descriptors, say).
NetStatus acceptConnection(const SocketHandle& listener, SocketHandle& connection,
                           std::string& peerAddress, int& peerPort);

NetResult receiveSome(const SocketHandle& socket, char* data, size_t size);
NetResult sendSome(const SocketHandle& socket, const char* data, size_t size);

// Sends what is queued, then says the end; the peer may still send.
void finishSending(const SocketHandle& socket);

struct PollEntry {
    const SocketHandle* socket = nullptr;
    bool read = true;  // wait to read, else to write
    bool ready = false;
};

// Waits until one entry is ready (a hang-up counts as ready) or timeoutMs
// passes (-1: no limit); each entry's `ready` says.
void pollSockets(std::vector<PollEntry>& entries, int timeoutMs);

// A connected pair whose read end becomes readable when the other is
// written: how one thread wakes another that waits in pollSockets.
bool makeSignalPair(SocketHandle& readEnd, SocketHandle& writeEnd);
void raiseSignal(const SocketHandle& writeEnd);
void clearSignal(const SocketHandle& readEnd);

}  // namespace drusk::editserver
