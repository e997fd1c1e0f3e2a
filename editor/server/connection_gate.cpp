#include "editor/server/connection_gate.h"

#include <algorithm>
#include <array>

namespace drusk::editserver {

namespace {

// One deadline for a request's head, from the moment the connection waits
// for it (its opening, or the end of its previous request): a client that
// drips its bytes is cut off at it.
constexpr auto HEAD_DEADLINE = std::chrono::seconds(10);
// After an answer that ends the connection, what the client still sends is
// dropped for this long, or up to this much.
constexpr auto DRAIN_DEADLINE = std::chrono::seconds(2);
constexpr size_t DRAIN_LIMIT_BYTES = 1 << 20;
// A head longer than this is no request of the editor's page.
constexpr size_t MAX_HEAD_BYTES = 32 * 1024;
constexpr size_t RECEIVE_CHUNK = 4096;
// When the system cannot take a connection (out of descriptors), the gate
// stops asking for a moment rather than spin on the error.
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(100);
constexpr size_t ACCEPTS_PER_ROUND = 64;
// Descriptors kept for everything but connections: files being served or
// written, the castle's folders, the program's own.
constexpr size_t RESERVED_DESCRIPTORS = 64;
constexpr size_t MAX_CONNECTIONS = 256;
constexpr size_t MIN_CONNECTIONS = 8;
constexpr const char* HEAD_END = "\r\n\r\n";

bool headIsWhole(const Connection& connection) {
    return connection.pending.find(HEAD_END, connection.pendingRead) != std::string::npos;
}

int millisecondsUntil(Clock::time_point when, Clock::time_point now) {
    if (when <= now) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::min<int64_t>(left + 1, 60'000));
}

void toWorkers(ConnectionGate& gate, std::unique_ptr<Connection> connection) {
    gate.withWorkers.fetch_add(1);
    {
        const std::lock_guard<std::mutex> lock(gate.readyLock);
        gate.ready.push_back(std::move(connection));
    }
    gate.readyChanged.notify_one();
}

// A connection that waits for its head; sent on at once when the head is
// whole already (a request that came right behind the last).
void toWaiting(ConnectionGate& gate, std::unique_ptr<Connection> connection) {
    if (!connection->draining && headIsWhole(*connection)) {
        toWorkers(gate, std::move(connection));
        return;
    }
    gate.waiting.push_back(std::move(connection));
}

void takeHandedBack(ConnectionGate& gate) {
    std::vector<std::unique_ptr<Connection>> back;
    {
        const std::lock_guard<std::mutex> lock(gate.handBackLock);
        back.swap(gate.handedBack);
    }
    for (auto& connection : back)
        toWaiting(gate, std::move(connection));
}

void acceptSome(ConnectionGate& gate, Clock::time_point now) {
    for (size_t i = 0; i < ACCEPTS_PER_ROUND; ++i) {
        auto connection = std::make_unique<Connection>();
        const NetStatus taken = acceptConnection(gate.listener, connection->socket,
                                                 connection->peerAddress, connection->peerPort);
        if (taken == NetStatus::WouldBlock) return;
        if (taken != NetStatus::Ok) {
            gate.acceptPausedUntil = now + ACCEPT_PAUSE;
            return;
        }
        if (gate.waiting.size() + gate.withWorkers.load() >= gate.limit) {
            // Full: the longest wait makes room; with none waiting, the
            // new connection closes as it goes out of scope.
            if (gate.waiting.empty()) continue;
            gate.waiting.pop_front();
        }
        connection->deadline = now + HEAD_DEADLINE;
        gate.waiting.push_back(std::move(connection));
    }
}

// Reads what came; false when the connection is done with.
bool takeBytes(ConnectionGate& gate, std::list<std::unique_ptr<Connection>>::iterator at) {
    Connection& connection = **at;
    std::array<char, RECEIVE_CHUNK> chunk{};
    const NetResult got = receiveSome(connection.socket, chunk.data(), chunk.size());
    if (got.status == NetStatus::WouldBlock) return true;
    if (got.status != NetStatus::Ok) return false;
    if (connection.draining) {
        connection.drained += got.count;
        return connection.drained <= DRAIN_LIMIT_BYTES;
    }
    connection.pending.append(chunk.data(), got.count);
    if (headIsWhole(connection)) {
        toWorkers(gate, std::move(*at));
        return false;
    }
    return connection.pending.size() - connection.pendingRead <= MAX_HEAD_BYTES;
}

void runGate(ConnectionGate& gate) {
    std::vector<PollEntry> entries;
    while (!gate.stopping.load()) {
        takeHandedBack(gate);
        Clock::time_point now = Clock::now();
        const bool accepting = now >= gate.acceptPausedUntil;
        entries.clear();
        entries.push_back({&gate.wakeRead, true, false});
        if (accepting) entries.push_back({&gate.listener, true, false});
        Clock::time_point next = now + std::chrono::seconds(60);
        if (!accepting) next = gate.acceptPausedUntil;
        for (const auto& connection : gate.waiting) {
            entries.push_back({&connection->socket, true, false});
            next = std::min(next, connection->deadline);
        }
        pollSockets(entries, millisecondsUntil(next, now));
        now = Clock::now();
        if (entries[0].ready) clearSignal(gate.wakeRead);
        size_t entry = accepting ? 2 : 1;
        for (auto at = gate.waiting.begin(); at != gate.waiting.end(); ++entry) {
            const bool ready = entry < entries.size() && entries[entry].ready;
            const bool keep =
                (ready ? takeBytes(gate, at) : true) && (*at) && (*at)->deadline > now;
            at = keep ? std::next(at) : gate.waiting.erase(at);
        }
        if (accepting && entries[1].ready) acceptSome(gate, now);
    }
    gate.waiting.clear();
}

void runWorker(ConnectionGate& gate) {
    for (;;) {
        std::unique_ptr<Connection> connection;
        {
            std::unique_lock<std::mutex> lock(gate.readyLock);
            gate.readyChanged.wait(lock,
                                   [&] { return gate.stopping.load() || !gate.ready.empty(); });
            if (gate.stopping.load()) return;
            connection = std::move(gate.ready.front());
            gate.ready.pop_front();
        }
        const AfterRequest after = gate.serve(*connection, gate.stopRead);
        if (after == AfterRequest::Close || gate.stopping.load()) {
            connection.reset();
            gate.withWorkers.fetch_sub(1);
            continue;
        }
        if (after == AfterRequest::Drain) {
            finishSending(connection->socket);
            connection->draining = true;
            connection->deadline = Clock::now() + DRAIN_DEADLINE;
        } else {
            connection->pending.erase(0, connection->pendingRead);
            connection->pendingRead = 0;
            connection->deadline = Clock::now() + HEAD_DEADLINE;
        }
        {
            const std::lock_guard<std::mutex> lock(gate.handBackLock);
            gate.handedBack.push_back(std::move(connection));
        }
        gate.withWorkers.fetch_sub(1);
        raiseSignal(gate.wakeWrite);
    }
}

}  // namespace

ConnectionGate::ConnectionGate(SocketHandle listenerSocket, size_t connectionLimit, size_t workers,
                               RequestServer serveRequest)
    : listener(std::move(listenerSocket)),
      limit(connectionLimit),
      workerCount(workers),
      serve(std::move(serveRequest)) {}

ConnectionGate::~ConnectionGate() {
    stopGate(*this);
}

size_t connectionLimitFor(size_t openFiles) {
    const size_t room = openFiles > RESERVED_DESCRIPTORS ? openFiles - RESERVED_DESCRIPTORS : 0;
    return std::clamp(room, MIN_CONNECTIONS, MAX_CONNECTIONS);
}

void startGate(ConnectionGate& gate) {
    makeSignalPair(gate.wakeRead, gate.wakeWrite);
    makeSignalPair(gate.stopRead, gate.stopWrite);
    gate.gateThread = std::thread(runGate, std::ref(gate));
    for (size_t i = 0; i < gate.workerCount; ++i) {
        gate.workers.emplace_back(runWorker, std::ref(gate));
    }
}

void stopGate(ConnectionGate& gate) {
    if (!gate.gateThread.joinable()) return;
    gate.stopping.store(true);
    raiseSignal(gate.stopWrite);
    raiseSignal(gate.wakeWrite);
    {
        // Taken so a worker between its check and its wait sees the change.
        const std::lock_guard<std::mutex> lock(gate.readyLock);
    }
    gate.readyChanged.notify_all();
    gate.gateThread.join();
    for (std::thread& worker : gate.workers)
        worker.join();
    gate.workers.clear();
    gate.ready.clear();
    gate.handedBack.clear();
}

}  // namespace drusk::editserver
