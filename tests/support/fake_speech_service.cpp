/*
 * A background thread serves the socket while the test thread reads what it recorded. serve()
 * polls a wake pipe, the listening socket and up to eight clients, splits each client's bytes into
 * CR LF lines, answers each line with a fixed status reply and records SPEAK texts and CANCELs.
 * Records and the connection count are shared under lock_, and each change notifies changed_ so
 * the wait methods wake and check again. The thread starts only when the constructor got every
 * descriptor. The destructor wakes the thread through the pipe, joins it, then closes and unlinks.
 */
#include "fake_speech_service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace drusk::testing {

namespace {

// Both the listen backlog and the size of the client table; a connection accepted while all eight
// slots are taken is closed at once.
constexpr int maxClients = 8;
constexpr size_t readChunk = 4096;

// One client's conversation: lines end in CR LF; after SPEAK the lines up
// to a lone "." are the text, a leading dot doubled.
struct Client {
    // -1 marks a free slot, which the accept step in serve() fills and reuses.
    int fd = -1;
    // Bytes read but not yet ended by CR LF; a line split across two reads waits here until its
    // end arrives.
    std::string pending;
    bool receiving = false;
    std::string text;
    // Counts the messages queued on this connection, so the first reply carries 1; a reused slot
    // starts again from 0.
    int messageId = 0;
};

// The protocol's words are the same in any case ("speak", "SPEAK").
bool startsWith(const std::string& line, const char* word) {
    // Only a prefix is compared, each character upper-cased, so `word` must be written in upper
    // case and whatever follows it on the line is ignored.
    size_t length = std::strlen(word);
    if (line.size() < length) return false;
    for (size_t i = 0; i < length; ++i)
        if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) return false;
    return true;
}

void sendAll(int fd, const std::string& reply) {
    size_t sent = 0;
    while (sent < reply.size()) {
        // MSG_NOSIGNAL keeps a client that has hung up from raising SIGPIPE in the test process;
        // on an error or a zero return the rest of the reply is dropped.
        ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

FakeSpeechService::FakeSpeechService(const std::string& socketPath, Mode mode)
    : socketPath_(socketPath), mode_(mode) {
    sockaddr_un address{};
    // sun_path must also hold the terminating zero, so a path exactly its size is refused as well.
    if (socketPath.size() >= sizeof(address.sun_path)) {
        error_ = "socket path too long: " + socketPath;
        return;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Any failure leaves error_ set, so ok() is false and no thread starts; the destructor closes
    // whatever did open.
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, maxClients) != 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        error_ = std::string("cannot listen on ") + socketPath + ": " + std::strerror(errno);
        return;
    }
    // Started last, once the listener and both pipe ends exist, because serve() polls them from
    // the first round.
    thread_ = std::thread([this] { serve(); });
}

FakeSpeechService::~FakeSpeechService() {
    if (thread_.joinable()) {
        // poll() in serve() has no timeout, so without this byte the join would wait forever.
        char wake = 1;
        (void)!::write(wakePipe_[1], &wake, 1);
        thread_.join();
    }
    // Unlinking frees the path for the next service, whose bind would fail while the socket file
    // remains.
    for (int fd : {listener_, wakePipe_[0], wakePipe_[1]})
        if (fd >= 0) ::close(fd);
    ::unlink(socketPath_.c_str());
}

std::string FakeSpeechService::environment() const {
    return "SPEECHD_ADDRESS=unix_socket:" + socketPath_;
}

void FakeSpeechService::record(SpeechRecord::Kind kind, const std::string& text) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        records_.push_back({kind, text, std::chrono::steady_clock::now()});
    }
    changed_.notify_all();
}

// A copy taken under the lock, so the caller may keep it while the thread goes on recording.
std::vector<SpeechRecord> FakeSpeechService::records() {
    std::lock_guard<std::mutex> hold(lock_);
    return records_;
}

std::vector<std::string> FakeSpeechService::spoken() {
    std::vector<std::string> texts;
    for (const SpeechRecord& r : records())
        if (r.kind == SpeechRecord::Kind::Spoken) texts.push_back(r.text);
    return texts;
}

int FakeSpeechService::connections() {
    std::lock_guard<std::mutex> hold(lock_);
    return connections_;
}

// The predicate is checked before any wait, so this returns true at once if a client connected
// earlier.
bool FakeSpeechService::waitForConnection(int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return connections_ > 0; });
}

// `done` runs with lock_ held, so it must not call records(), spoken() or connections(), which
// lock the same mutex again.
bool FakeSpeechService::waitFor(const std::function<bool(const std::vector<SpeechRecord>&)>& done,
                                int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return done(records_); });
}

// Only records from index `after` on are searched: with after 3, records 0 to 2 are skipped, and
// the first later Spoken text containing `part` gives its index.
int FakeSpeechService::waitForSpoken(const std::string& part, size_t after, int timeoutMs) {
    int found = -1;
    waitFor(
        [&](const std::vector<SpeechRecord>& records) {
            for (size_t i = after; i < records.size(); ++i) {
                if (records[i].kind == SpeechRecord::Kind::Spoken &&
                    records[i].text.find(part) != std::string::npos) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

void FakeSpeechService::serve() {
    // Owned by this thread alone, so the slots need no lock.
    Client clients[maxClients];
    for (;;) {
        // polls[0] is the wake pipe, polls[1] the listener, and the rest are the open clients,
        // matched back to their slots by descriptor below.
        pollfd polls[maxClients + 2];
        int count = 0;
        polls[count++] = {wakePipe_[0], POLLIN, 0};
        polls[count++] = {listener_, POLLIN, 0};
        for (Client& c : clients)
            if (c.fd >= 0) polls[count++] = {c.fd, POLLIN, 0};
        if (::poll(polls, static_cast<nfds_t>(count), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the wake pipe, even an error, ends serving.
        if (polls[0].revents) break;
        if (polls[1].revents & POLLIN) {
            // The first free slot takes the descriptor; setting fd to -1 once it is placed keeps
            // later free slots from being filled too.
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            for (Client& c : clients) {
                if (fd >= 0 && c.fd < 0) {
                    c = Client{};
                    c.fd = fd;
                    fd = -1;
                }
            }
            if (fd >= 0) ::close(fd);
            {
                std::lock_guard<std::mutex> hold(lock_);
                // Counted on every accept event, including one closed for lack of a slot.
                ++connections_;
            }
            changed_.notify_all();
        }
        // Only clients that were open when this round's poll array was built are read; a slot
        // filled just now waits for the next round.
        for (int i = 2; i < count; ++i) {
            if (!polls[i].revents) continue;
            Client* client = nullptr;
            for (Client& c : clients)
                if (c.fd == polls[i].fd) client = &c;
            char buffer[readChunk];
            // Zero is a hang-up and a negative value an error; either frees the slot.
            ssize_t n = ::read(client->fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(client->fd);
                client->fd = -1;
                continue;
            }
            // A hung service reads what it is sent and never answers.
            if (mode_ == Mode::Silent) continue;
            client->pending.append(buffer, static_cast<size_t>(n));
            size_t end;
            // The fd check stops the loop once QUIT has closed this client, leaving any later
            // lines unanswered.
            while (client->fd >= 0 && (end = client->pending.find("\r\n")) != std::string::npos) {
                std::string line = client->pending.substr(0, end);
                client->pending.erase(0, end + 2);
                if (client->receiving) {
                    // A lone dot ends the text: it is recorded, and the reply carries the new
                    // message number.
                    if (line == ".") {
                        client->receiving = false;
                        record(SpeechRecord::Kind::Spoken, client->text);
                        int id = ++client->messageId;
                        sendAll(client->fd,
                                "225-" + std::to_string(id) + "\r\n225 OK MESSAGE QUEUED\r\n");
                        continue;
                    }
                    // A leading dot was doubled by the sender, so "..x" reads back as ".x".
                    if (line.rfind("..", 0) == 0) line.erase(0, 1);
                    // Lines are joined with "\n": "a" then "b" give "a\nb".
                    if (!client->text.empty()) client->text += "\n";
                    client->text += line;
                } else if (startsWith(line, "SPEAK")) {
                    client->receiving = true;
                    client->text.clear();
                    sendAll(client->fd, "230 OK RECEIVING DATA\r\n");
                } else if (startsWith(line, "CANCEL")) {
                    // A cancel is recorded with empty text.
                    record(SpeechRecord::Kind::Cancelled, {});
                    sendAll(client->fd, "210 OK CANCELED\r\n");
                } else if (startsWith(line, "STOP")) {
                    sendAll(client->fd, "210 OK STOPPED\r\n");
                } else if (startsWith(line, "HISTORY GET CLIENT_ID")) {
                    sendAll(client->fd, "245-1\r\n245 OK CLIENT ID SENT\r\n");
                } else if (startsWith(line, "QUIT")) {
                    sendAll(client->fd, "231 HAPPY HACKING\r\n");
                    ::close(client->fd);
                    client->fd = -1;
                } else {
                    // Any other command gets the generic success reply.
                    sendAll(client->fd, "200 OK\r\n");
                }
            }
        }
    }
    // Reached only through the wake pipe; clients still open are closed here.
    for (Client& c : clients)
        if (c.fd >= 0) ::close(c.fd);
}

}  // namespace drusk::testing
