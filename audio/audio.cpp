#include "audio/audio.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "audio/audio_output.h"
#include "audio/mixer.h"
#include "textin/own_threads.h"
#include "textin/program.h"

namespace drusk {

namespace {

// Never destroyed, for the same reason as the output state: nothing may
// pull the mixer away from under a device still rendering at exit.
Mixer& theMixer() {
    static Mixer* mixer = new Mixer;
    return *mixer;
}

enum class StartState : uint8_t {
    Idle,
    Starting,
    Active,
    Inactive,
    // freeAudio stopped waiting for a start that hung; the start thread
    // undoes whatever it opened once it returns, and the state goes Idle.
    Abandoned,
};

// Plays asked for while the device was still opening, made once it opens.
// The game asks for one (the music); a few more are kept, the rest dropped.
constexpr int maxWaitingPlays = 4;

// How long freeAudio waits for a device still opening before leaving it to
// its thread: an exit must not hang on a sound server that never answers.
constexpr auto startPatienceAtExit = std::chrono::seconds(1);

// Opening the device (and SDL's audio with it) and reading the music take
// tens of milliseconds, and as long as the sound server likes when it is
// slow or stuck: a thread of their own does both, and the game never waits
// for them. Until the device is open, the music is reserved and read after
// it, plays wait in a short list, and event sounds are not heard. Without
// threads of our own the start is done before initAudio returns.
struct Start {
    std::mutex lock;
    std::condition_variable decided;
    StartState state = StartState::Idle;
    std::thread thread;
    // The music asked for while the device was still opening.
    bool musicWanted = false;
    AudioHandle music = noAudio;
    std::string musicPath;
    std::array<AudioHandle, maxWaitingPlays> waitingPlays{};
    int waitingPlayCount = 0;
};

Start& start() {
    static Start* state = new Start;
    return *state;
}

bool exitHooksRegistered = false;

// A program that ends without freeAudio (a fatal message after start-up)
// still closes the device before the libraries the renderer uses go away.
void freeAudioAtExit() {
    freeAudio();
}

// The program's clean-up runs its actions last registered first: the sound
// layer, started after the screen, is released before the screen closes,
// and SDL is never shut down under a device still opening.
void registerExitHooks() {
    if (exitHooksRegistered) return;
    exitHooksRegistered = true;
    addCleanupAction(freeAudioAtExit);
    std::atexit(freeAudioAtExit);
}

// Called with the lock held, once the device is open: the plays asked for
// meanwhile, in their order.
void playWaiting(Start& s) {
    for (int i = 0; i < s.waitingPlayCount; ++i)
        mixerPlay(theMixer(), s.waitingPlays[static_cast<size_t>(i)]);
    if (s.waitingPlayCount > 0) audioOutputWanted();
    s.waitingPlayCount = 0;
}

void runStart(Start& s) {
    bool open = openAudioOutput(theMixer());
    std::unique_lock<std::mutex> hold(s.lock);
    while (open && s.musicWanted && s.state == StartState::Starting) {
        AudioHandle music = s.music;
        std::string path = std::move(s.musicPath);
        s.musicWanted = false;
        hold.unlock();
        mixerLoadReservedMusic(theMixer(), music, path);
        hold.lock();
    }
    bool abandoned = s.state == StartState::Abandoned;
    s.musicWanted = false;
    if (!abandoned) {
        s.state = open ? StartState::Active : StartState::Inactive;
        if (open) playWaiting(s);
    }
    s.waitingPlayCount = 0;
    hold.unlock();
    s.decided.notify_all();
    // Without a device, SDL's audio shut-down waits for its own threads; the
    // game is not kept waiting for that.
    if (!open || abandoned) closeAudioOutput();
    if (abandoned) {
        mixerClear(theMixer());
        hold.lock();
        s.state = StartState::Idle;
    }
}

void startOnOwnThread(Start& s) {
    runStart(s);
    releaseAudioThreadState();
}

bool awaitStart(Start& s) {
    std::unique_lock<std::mutex> hold(s.lock);
    s.decided.wait(hold, [&] { return s.state != StartState::Starting; });
    return s.state == StartState::Active;
}

// The state, or Starting while the device is still opening.
StartState currentState(Start& s) {
    std::lock_guard<std::mutex> hold(s.lock);
    return s.state;
}

bool startThread(Start& s) {
    try {
        s.thread = std::thread(startOnOwnThread, std::ref(s));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

void initAudio() {
    Start& s = start();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // A start that found no device may be tried again; one still
        // hanging in the background is not doubled.
        if (s.state != StartState::Idle && s.state != StartState::Inactive) return;
        s.state = StartState::Starting;
    }
    if (s.thread.joinable()) s.thread.join();
    registerExitHooks();
    prepareAudioOutput();
    if (!ownThreads) {
        runStart(s);
    } else if (!startThread(s)) {
        // No thread for the start: the game plays silent.
        std::lock_guard<std::mutex> hold(s.lock);
        s.state = StartState::Inactive;
    }
}

void awaitAudioStart() {
    awaitStart(start());
}

AudioHandle loadMusic(const std::string& path) {
    Start& s = start();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.state == StartState::Starting) {
            // One music is read after the device opens; it is all the game asks for.
            if (s.musicWanted) return noAudio;
            AudioHandle music = mixerReserveMusic(theMixer());
            if (music == noAudio) return noAudio;
            s.musicWanted = true;
            s.music = music;
            s.musicPath = path;
            return music;
        }
        if (s.state != StartState::Active) return noAudio;
    }
    return mixerLoadMusic(theMixer(), path);
}

AudioHandle createSoundStream(const std::string& path) {
    // A sound asked for before the device opens would only be heard late.
    if (currentState(start()) != StartState::Active) return noAudio;
    return mixerCreateStream(theMixer(), path);
}

void playChannel(AudioHandle handle) {
    Start& s = start();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.state == StartState::Starting) {
            if (handle != noAudio && s.waitingPlayCount < maxWaitingPlays)
                s.waitingPlays[static_cast<size_t>(s.waitingPlayCount++)] = handle;
            return;
        }
        if (s.state != StartState::Active) return;
    }
    mixerPlay(theMixer(), handle);
    audioOutputWanted();
}

void freeAudio() {
    Start& s = start();
    bool active = false;
    {
        std::unique_lock<std::mutex> hold(s.lock);
        s.decided.wait_for(hold, startPatienceAtExit,
                           [&] { return s.state != StartState::Starting; });
        if (s.state == StartState::Starting) {
            s.state = StartState::Abandoned;
            return;
        }
        if (s.state == StartState::Abandoned) return;
        active = s.state == StartState::Active;
    }
    if (s.thread.joinable()) s.thread.join();
    if (active) {
        closeAudioOutput();
        mixerClear(theMixer());
    }
    std::lock_guard<std::mutex> hold(s.lock);
    s.state = StartState::Idle;
}

}  // namespace drusk
