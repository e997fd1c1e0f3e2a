// Where the server's connections wait for their requests' heads: one
// thread watches them all, so a client that connects and sends nothing, or
// drips its bytes, costs a socket and no thread. A connection goes to a
// worker only once its head is whole; each has one deadline for it.
//
// The gate holds at most `limit` connections in all. When a new one comes
// and the limit is reached, the one that has waited longest for its head is
// closed to make room; when every connection is with a worker, the new one
// is turned away at once. Either way no descriptor or thread is spent on a
// client beyond the limit, and the author's page, whose requests come whole
// at once, is served while a flood of slow clients lasts.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/server/server_platform.h"

namespace drusk::editserver {

using Clock = std::chrono::steady_clock;

struct Connection {
    SocketHandle socket;
    std::string peerAddress;
    int peerPort = 0;
    // Bytes taken from the socket and not yet read by a request: the head
    // the gate collected, and what came after it.
    std::string pending;
    size_t pendingRead = 0;
    Clock::time_point deadline;
    // After an answer that ends the connection: what the client still sends
    // is read and dropped, so the answer is not lost to a reset.
    bool draining = false;
    size_t drained = 0;
    size_t requestsServed = 0;
};

// What a worker says when it hands a connection back.
enum class AfterRequest : uint8_t {
    NextRequest,  // wait for its next head
    Drain,        // the answer said the end; drop what still comes
    Close,
};

// Serves one request whose head is whole in connection.pending.
using RequestServer = std::function<AfterRequest(Connection& connection, const SocketHandle& stop)>;

struct ConnectionGate {
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;
    ConnectionGate(SocketHandle listener, size_t limit, size_t workers, RequestServer serve);
    ~ConnectionGate();

    SocketHandle listener;
    size_t limit;
    size_t workerCount;
    RequestServer serve;

    // Only the gate thread touches these.
    std::list<std::unique_ptr<Connection>> waiting;
    Clock::time_point acceptPausedUntil{};

    SocketHandle wakeRead, wakeWrite;  // the workers hand connections back
    std::mutex handBackLock;
    std::vector<std::unique_ptr<Connection>> handedBack;

    std::mutex readyLock;
    std::condition_variable readyChanged;
    std::deque<std::unique_ptr<Connection>> ready;
    std::atomic<size_t> withWorkers{0};

    // Raised once at the end: every wait of every thread sees it.
    SocketHandle stopRead, stopWrite;
    std::atomic<bool> stopping{false};

    std::thread gateThread;
    std::vector<std::thread> workers;
};

// The limit of connections for a process that may hold `openFiles` files.
size_t connectionLimitFor(size_t openFiles);

void startGate(ConnectionGate& gate);
// Closes every connection and joins the threads.
void stopGate(ConnectionGate& gate);

}  // namespace drusk::editserver
