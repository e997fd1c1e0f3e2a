#include "audio/audio.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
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

enum class StartState : uint8_t { Idle, Starting, Active, Inactive };

// Opening the device (and SDL's audio with it) and reading the music take
// tens of milliseconds; a thread of their own does both while start-up goes
// on loading pictures. The first call that needs the result waits for it.
// Without threads of our own the start is done before initAudio returns,
// so the music is then read at once by loadMusic.
struct Start {
    std::mutex lock;
    std::condition_variable decided;
    StartState state = StartState::Idle;
    std::thread thread;
    // The music asked for while the device was still opening.
    bool musicWanted = false;
    AudioHandle music = noAudio;
    std::string musicPath;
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

void runStart(Start& s) {
    bool open = openAudioOutput(theMixer());
    for (;;) {
        std::unique_lock<std::mutex> hold(s.lock);
        if (!open || !s.musicWanted) {
            s.state = open ? StartState::Active : StartState::Inactive;
            s.musicWanted = false;
            break;
        }
        AudioHandle music = s.music;
        std::string path = std::move(s.musicPath);
        s.musicWanted = false;
        hold.unlock();
        mixerLoadReservedMusic(theMixer(), music, path);
    }
    s.decided.notify_all();
    // Without a device, SDL's audio shut-down waits for its own threads; the
    // game is not kept waiting for that.
    if (!open) closeAudioOutput();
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

}  // namespace

void initAudio() {
    Start& s = start();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // A start that found no device may be tried again.
        if (s.state == StartState::Starting || s.state == StartState::Active) return;
        s.state = StartState::Starting;
    }
    if (s.thread.joinable()) s.thread.join();
    registerExitHooks();
    prepareAudioOutput();
    if (ownThreads)
        s.thread = std::thread(startOnOwnThread, std::ref(s));
    else
        runStart(s);
}

void awaitAudioStart() {
    awaitStart(start());
}

AudioHandle loadMusic(const std::string& path) {
    Start& s = start();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.state == StartState::Starting && !s.musicWanted) {
            AudioHandle music = mixerReserveMusic(theMixer());
            if (music == noAudio) return noAudio;
            s.musicWanted = true;
            s.music = music;
            s.musicPath = path;
            return music;
        }
    }
    return awaitStart(s) ? mixerLoadMusic(theMixer(), path) : noAudio;
}

AudioHandle createSoundStream(const std::string& path) {
    return awaitStart(start()) ? mixerCreateStream(theMixer(), path) : noAudio;
}

void playChannel(AudioHandle handle) {
    if (!awaitStart(start())) return;
    mixerPlay(theMixer(), handle);
    audioOutputWanted();
}

void freeAudio() {
    Start& s = start();
    bool active = awaitStart(s);
    if (s.thread.joinable()) s.thread.join();
    if (active) {
        closeAudioOutput();
        mixerClear(theMixer());
    }
    std::lock_guard<std::mutex> hold(s.lock);
    s.state = StartState::Idle;
}

}  // namespace drusk
