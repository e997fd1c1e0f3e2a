// A display address in front of a real X server whose first connection
// fails: it is closed before the server's greeting, as connections are
// while a server resets after its last client left. Every later connection
// is passed through to the real server, byte for byte.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace drusk::testing {

class FlakyDisplay {
  public:
    // realDisplay is a local display name (":5").
    explicit FlakyDisplay(const std::string& realDisplay);
    ~FlakyDisplay();
    FlakyDisplay(const FlakyDisplay&) = delete;
    FlakyDisplay& operator=(const FlakyDisplay&) = delete;

    // False when no free display number could be taken; error() says why.
    bool ok() const { return listenFd_ >= 0; }
    const std::string& error() const { return error_; }
    // The address to give as DISPLAY (":601").
    const std::string& name() const { return name_; }
    // Connections refused so far (at most one) and passed through.
    int refused() const { return refused_.load(); }
    int passed() const { return passed_.load(); }

  private:
    struct Link {
        int client;
        int server;
    };
    void run();
    void accept();
    // False once either side has closed its end.
    bool pump(int from, int to);

    std::string realSocket_;
    std::string name_;
    std::string error_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::vector<Link> links_;
    std::atomic<int> refused_{0};
    std::atomic<int> passed_{0};
    std::thread thread_;
};

}  // namespace drusk::testing
