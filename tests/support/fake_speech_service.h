// A speech service of the test's own on a unix socket: it speaks enough of
// the desktop speech service's protocol for its client library to be
// content, and records what it is asked to say and to cancel. Or, asked to
// be silent, it accepts and never answers, as a hung service does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace drusk::testing {

struct SpeechRecord {
    enum class Kind { Spoken, Cancelled };
    Kind kind = Kind::Spoken;
    std::string text;  // what was to be said, its lines joined by "\n"
    std::chrono::steady_clock::time_point at;
};

class FakeSpeechService {
  public:
    enum class Mode { Answers, Silent };

    // Listens on `socketPath` (which must not exist yet).
    FakeSpeechService(const std::string& socketPath, Mode mode);
    ~FakeSpeechService();
    FakeSpeechService(const FakeSpeechService&) = delete;
    FakeSpeechService& operator=(const FakeSpeechService&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // SPEECHD_ADDRESS=... for the program's environment.
    std::string environment() const;

    std::vector<SpeechRecord> records();
    // The texts spoken so far, in order.
    std::vector<std::string> spoken();
    // How many clients have connected so far.
    int connections();

    // Waits until a client has connected; false after timeoutMs.
    bool waitForConnection(int timeoutMs);
    // Waits until `done` holds for the records, or `timeoutMs` passes;
    // true when it held.
    bool waitFor(const std::function<bool(const std::vector<SpeechRecord>&)>& done, int timeoutMs);
    // Waits until a text containing `part` has been spoken after the first
    // `after` records; its index among the records, or -1.
    int waitForSpoken(const std::string& part, size_t after, int timeoutMs);

  private:
    void serve();
    void record(SpeechRecord::Kind kind, const std::string& text);

    std::string socketPath_;
    Mode mode_;
    std::string error_;
    int listener_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<SpeechRecord> records_;
    int connections_ = 0;
    std::thread thread_;
};

}  // namespace drusk::testing
