#include "speech/speech.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "speech/speech_output.h"
#include "textin/own_threads.h"
#include "textin/program.h"

namespace drusk {

namespace {

// A few requests wait at most: each new scene cuts off the ones before it,
// so more would only ever be dropped.
constexpr int requestSlots = 4;

// How long the end of the game waits for the speech thread to close its
// service before leaving it to the process's end: a service that never
// answers must not hold up the exit.
constexpr auto patienceAtExit = std::chrono::milliseconds(250);

const char* const speechOnNotice = "Speech on.";
const char* const speechOffNotice = "Speech off.";

struct Request {
    std::string text;
    std::string file;  // its paragraph follows the text
    bool interrupt = true;
    bool evenWhenOff = false;  // the notice that speech goes off
};

enum class OutputState : uint8_t { Closed, Open, Failed };

// Shared by the game thread, the window thread (the keys) and the speech
// thread; everything but the output state is guarded by the lock. Never
// destroyed: a speech thread stuck in a service that never answers may
// outlive the game's end by the moments the process takes to go.
struct Speech {
    std::mutex lock;
    std::condition_variable changed;
    Request queue[requestSlots];
    int head = 0;
    int count = 0;
    bool on = false;
    // The player asked for speech (DRUSK_SPEECH=on, or F5): a service that
    // cannot start is reported once, on standard error.
    bool asked = false;
    bool reported = false;
    // F5 turned speech on again: a service that failed is tried again.
    bool retryWanted = false;
    SpeechStart start = SpeechStart::Off;
    bool started = false;
    bool stopping = false;
    bool finished = false;
    std::string message;
    std::string place;
    std::string placeFile;
    SpokenFileReader readFile = nullptr;
    std::thread thread;
    // Touched by the speech thread only.
    OutputState output = OutputState::Closed;
};

Speech& speech() {
    static Speech* state = new Speech;
    return *state;
}

// With the lock held. An interrupting request drops whatever still waits.
void queueRequest(Speech& s, Request request) {
    if (request.interrupt) s.count = 0;
    if (s.count == requestSlots) {
        s.head = (s.head + 1) % requestSlots;
        --s.count;
    }
    s.queue[(s.head + s.count) % requestSlots] = std::move(request);
    ++s.count;
}

bool takeRequest(Speech& s, Request& request) {
    if (s.count == 0) return false;
    request = std::move(s.queue[s.head]);
    s.head = (s.head + 1) % requestSlots;
    --s.count;
    return true;
}

void reportOnce(Speech& s, const std::string& reason) {
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.asked || s.reported) return;
        s.reported = true;
    }
    writeErrorLine("drusk: speech cannot start (" + reason + "); playing on without it");
}

// Opens the service when a request needs it; false while it cannot speak.
bool outputReady(Speech& s, bool retry) {
    if (s.output == OutputState::Failed && retry) s.output = OutputState::Closed;
    if (s.output == OutputState::Closed) {
        std::string reason;
        if (openSpeechOutput(reason)) {
            s.output = OutputState::Open;
        } else {
            s.output = OutputState::Failed;
            reportOnce(s, reason);
        }
    }
    return s.output == OutputState::Open;
}

void sayRequest(Speech& s, const Request& request, bool retry) {
    if (!outputReady(s, retry)) return;
    std::string text = request.text;
    if (!request.file.empty()) {
        std::string paragraph = s.readFile ? s.readFile(request.file) : std::string();
        if (!paragraph.empty()) text += text.empty() ? paragraph : " " + paragraph;
    }
    if (request.interrupt) cancelSpeechOutput();
    if (!text.empty()) speakOnOutput(text);
}

// Says what waits, on the calling thread; false once speech is stopping.
bool serveRequests(Speech& s) {
    for (;;) {
        Request request;
        bool retry = false;
        {
            std::lock_guard<std::mutex> hold(s.lock);
            if (s.stopping) return false;
            if (!takeRequest(s, request)) return true;
            if (!s.on && !request.evenWhenOff) continue;
            retry = s.retryWanted;
            s.retryWanted = false;
        }
        sayRequest(s, request, retry);
    }
}

// The desktop's screen reader is asked where it may take a while: on the
// speech thread, before its first request.
void decideStart(Speech& s) {
    if (s.start != SpeechStart::Desktop) return;
    bool on = desktopScreenReaderOn();
    std::lock_guard<std::mutex> hold(s.lock);
    s.on = on;
}

void runSpeech(Speech& s) {
    decideStart(s);
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(s.lock);
            s.changed.wait(hold, [&] { return s.count > 0 || s.stopping; });
        }
        if (!serveRequests(s)) break;
    }
    if (s.output == OutputState::Open) closeSpeechOutput();
    s.output = OutputState::Closed;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.finished = true;
    }
    s.changed.notify_all();
}

// Where there is no thread of our own, the requests are said at once: the
// browser's speech synthesis queues them itself and never blocks.
void requestsWaiting(Speech& s) {
    if constexpr (ownThreads) {
        s.changed.notify_all();
    } else {
        serveRequests(s);
    }
}

}  // namespace

SpeechStart speechStartFromSetting(const char* value) {
    if (!value) return SpeechStart::Desktop;
    if (std::strcmp(value, "on") == 0) return SpeechStart::On;
    if (std::strcmp(value, "off") == 0) return SpeechStart::Off;
    return SpeechStart::Desktop;
}

void startSpeech(SpeechStart start, SpokenFileReader readFile) {
    Speech& s = speech();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.started) return;
        s.started = true;
        s.start = start;
        s.readFile = readFile;
        s.on = start == SpeechStart::On;
        s.asked = start == SpeechStart::On;
    }
    addCleanupAction(stopSpeech);
    if constexpr (!ownThreads) {
        decideStart(s);
        return;
    }
    try {
        s.thread = std::thread(runSpeech, std::ref(s));
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> hold(s.lock);
        s.on = false;
        s.stopping = true;
        s.finished = true;
        if (s.asked) {
            s.reported = true;
            writeErrorLine("drusk: speech cannot start (no thread for it); playing on without it");
        }
    }
}

void speakScene(SpokenScene scene) {
    Speech& s = speech();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.started || s.stopping) return;
        s.message = std::move(scene.message);
        s.place = std::move(scene.place);
        s.placeFile = std::move(scene.placeFile);
        if (scene.now.empty() && scene.nowFile.empty()) return;
        queueRequest(s, Request{std::move(scene.now), std::move(scene.nowFile), true, false});
    }
    requestsWaiting(s);
}

bool takeSpeechKey(KeyCode code) {
    if (code != speechToggleKey && code != speechRepeatKey && code != speechDescribeKey)
        return false;
    Speech& s = speech();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.started || s.stopping) return false;
        if (code == speechToggleKey) {
            s.on = !s.on;
            if (s.on) {
                s.asked = true;
                s.retryWanted = true;
            }
            queueRequest(s, Request{s.on ? speechOnNotice : speechOffNotice, {}, true, true});
        } else if (!s.on) {
            return false;  // the game's own key while speech is off
        } else if (code == speechRepeatKey) {
            queueRequest(s, Request{s.message, {}, true, false});
        } else {
            queueRequest(s, Request{s.place, s.placeFile, true, false});
        }
    }
    requestsWaiting(s);
    return true;
}

bool speechOn() {
    Speech& s = speech();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.on;
}

void stopSpeech() {
    Speech& s = speech();
    std::unique_lock<std::mutex> hold(s.lock);
    if (!s.started || s.stopping) return;
    s.stopping = true;
    if constexpr (!ownThreads) {
        hold.unlock();
        if (s.output == OutputState::Open) closeSpeechOutput();
        s.output = OutputState::Closed;
        return;
    }
    s.changed.notify_all();
    bool finished = s.changed.wait_for(hold, patienceAtExit, [&] { return s.finished; });
    hold.unlock();
    if (!s.thread.joinable()) return;
    if (finished)
        s.thread.join();
    else
        s.thread.detach();
}

}  // namespace drusk
