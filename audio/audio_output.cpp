#include "audio/audio_output.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "audio/audio_output_platform.h"
#include "audio/mixer.h"

namespace drusk {

namespace {

constexpr int requestedRate = 44100;
// About 46 ms at 44100 Hz: the device thread wakes 21.5 times a second. A
// sound started just after a buffer was taken waits for the next one, so
// it is heard within this and the first decoding; half of it would double
// what playing music costs while the game waits for a key, most of it in
// the wake-ups.
constexpr Uint16 requestedFrames = 2048;

// How often the housekeeper frees ended sounds and checks the device while
// it plays: a lost device is reported by SDL's event at once, this is only
// the fallback. While the device is gone, the pace of reopen attempts.
constexpr auto housekeepingInterval = std::chrono::seconds(2);
// Housekeeping rounds in a row that found nothing to play before the device
// is closed: a device that plays silence still wakes its thread for every
// buffer, which is all a game without music would cost while it waits.
constexpr int32_t silentRoundsBeforeParking = 2;
constexpr auto reopenInterval = std::chrono::milliseconds(250);
// Failed reopens before the audio driver itself is restarted: a sound server
// that went away and came back needs a new connection, not only a new device.
constexpr int32_t reopensBeforeDriverRestart = 8;

struct Output {
    Mixer* mixer = nullptr;
    // Written by the thread that opens and closes; read by any, through
    // audioOutputState too.
    std::atomic<bool> open{false};
    std::atomic<SDL_AudioDeviceID> device{0};
    // Written only while no device is rendering; read by the callback, and
    // under formatLock by whoever asks for the state.
    std::mutex formatLock;
    OutputFormat format;
    Uint8 silence = 0;
    int32_t bufferFrames = 0;
    float mixBuffer[2 * mixChunkFrames];  // callback only

    std::thread housekeeper;
    std::mutex wakeLock;
    std::condition_variable wake;
    bool stopping = false;  // guarded by wakeLock
    // The device was closed because nothing played (guarded by wakeLock);
    // a sound or music to play brings it back.
    bool parked = false;
    std::atomic<bool> wanted{false};
    bool subsystemUp = false;  // SDL's audio is initialised, with or without a device
    std::atomic<bool> deviceLost{false};
    std::atomic<int32_t> deviceOpens{0};
    std::atomic<int32_t> driverRestarts{0};

    int savedLogPriority = SDL_LOG_PRIORITY_CRITICAL;
    QuietSoundSystem quietSoundSystem;
};

// Never destroyed: the SDL audio thread may still be running while static
// objects are torn down at exit, before the exit hook has closed the device.
Output& output() {
    static Output* state = new Output;
    return *state;
}

bool sampleTypeOf(SDL_AudioFormat format, SampleType& type) {
    int bits = SDL_AUDIO_BITSIZE(format);
    if (SDL_AUDIO_ISFLOAT(format)) {
        if (bits != 32) return false;
        type = SampleType::Float32;
        return true;
    }
    bool isSigned = SDL_AUDIO_ISSIGNED(format);
    switch (bits) {
        case 32:
            if (!isSigned) return false;
            type = SampleType::Int32;
            return true;
        case 16:
            type = isSigned ? SampleType::Int16 : SampleType::Uint16;
            return true;
        case 8:
            type = isSigned ? SampleType::Int8 : SampleType::Uint8;
            return true;
        default:
            return false;
    }
}

void SDLCALL fillDevice(void* user, Uint8* stream, int length) {
    Output& out = *static_cast<Output*>(user);
    const int32_t frameBytes = bytesPerFrame(out.format);
    const int32_t frames = length / frameBytes;
    for (int32_t done = 0; done < frames;) {
        int32_t count = std::min(mixChunkFrames, frames - done);
        mixerRender(*out.mixer, out.mixBuffer, count);
        convertSamples(out.mixBuffer, count, out.format, stream + done * frameBytes);
        done += count;
    }
    int used = frames * frameBytes;
    if (used < length) std::memset(stream + used, out.silence, static_cast<size_t>(length - used));
}

bool openDevice(Output& out) {
    SDL_AudioSpec wanted{};
    wanted.freq = requestedRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = requestedFrames;
    wanted.callback = fillDevice;
    wanted.userdata = &out;
    SDL_AudioSpec got{};
    // Rendering at the device's own rate, type and channel count spares a
    // second conversion inside SDL.
    SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, SDL_AUDIO_ALLOW_ANY_CHANGE);
    SampleType type = SampleType::Float32;
    if (device != 0 && (!sampleTypeOf(got.format, type) || got.channels < 1 || got.freq <= 0)) {
        // A layout this layer cannot write: let SDL convert from plain float stereo.
        SDL_CloseAudioDevice(device);
        device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        type = SampleType::Float32;
    }
    if (device == 0) return false;

    {
        std::lock_guard<std::mutex> hold(out.formatLock);
        out.format.rate = got.freq;
        out.format.channels = got.channels;
        out.format.type = type;
        out.format.bigEndian = SDL_AUDIO_ISBIGENDIAN(got.format) != 0;
        out.silence = got.silence;
        out.bufferFrames = got.samples;
    }
    mixerSetOutputRate(*out.mixer, got.freq);
    out.device = device;
    ++out.deviceOpens;
    // Devices open paused; the callback runs from here on, and the device
    // lock this takes publishes the format above to it.
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void closeDevice(Output& out) {
    SDL_AudioDeviceID device = out.device.exchange(0);
    if (device != 0) SDL_CloseAudioDevice(device);
}

// Called on whatever thread posts the event, the audio thread included: it
// only raises a flag and wakes the housekeeper.
int SDLCALL watchDeviceEvents(void* user, SDL_Event* event) {
    Output& out = *static_cast<Output*>(user);
    if (event->type == SDL_AUDIODEVICEREMOVED && !event->adevice.iscapture &&
        event->adevice.which == out.device.load()) {
        out.deviceLost = true;
        out.wake.notify_all();
    }
    return 1;
}

void restartAudioDriver(Output& out) {
    ++out.driverRestarts;
    SDL_AudioQuit();
    SDL_AudioInit(nullptr);  // the driver SDL would choose at start, or the one asked for
}

bool nothingToPlay(Mixer& mixer) {
    MixerCounts counts = mixerCounts(mixer);
    return counts.playingMusic == 0 && counts.playingVoices == 0 && counts.loadingVoices == 0;
}

// Closes the device once it has played nothing for a while; true when it
// did. A wish to play that comes meanwhile reopens it at the next round.
bool parkWhenSilent(Output& out, int32_t& silentRounds) {
    // Cleared first: a sound started after this look sets it again.
    bool wanted = out.wanted.exchange(false);
    if (wanted || !nothingToPlay(*out.mixer)) {
        silentRounds = 0;
        return false;
    }
    if (++silentRounds < silentRoundsBeforeParking) return false;
    silentRounds = 0;
    closeDevice(out);
    return true;
}

void waitWhileParked(Output& out, std::unique_lock<std::mutex>& hold) {
    out.wake.wait(hold, [&] { return out.stopping || out.wanted.load(); });
    if (out.stopping) return;
    out.parked = false;
    out.wanted = false;
}

void housekeep(Output& out) {
    int32_t failedReopens = 0;
    int32_t silentRounds = 0;
    std::unique_lock<std::mutex> hold(out.wakeLock);
    while (!out.stopping) {
        if (out.parked) {
            waitWhileParked(out, hold);
        } else {
            out.wake.wait_for(hold, out.device != 0 ? housekeepingInterval : reopenInterval,
                              [&] { return out.stopping || out.deviceLost.load(); });
        }
        if (out.stopping) break;
        bool reopen = out.device == 0 && !out.parked;
        hold.unlock();

        mixerReclaim(*out.mixer);
        // Someone shut all of SDL down under us (SDL_Quit); reopening would
        // start it again.
        if (!SDL_WasInit(SDL_INIT_AUDIO)) {
            hold.lock();
            continue;
        }
        bool lost = out.deviceLost.exchange(false);
        SDL_AudioDeviceID device = out.device;
        bool parking = false;
        if (device != 0 && (lost || SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED)) {
            closeDevice(out);
            failedReopens = 0;
            reopen = true;
        } else if (device != 0) {
            parking = parkWhenSilent(out, silentRounds);
        }
        if (reopen) {
            if (openDevice(out))
                failedReopens = 0;
            else if (++failedReopens % reopensBeforeDriverRestart == 0)
                restartAudioDriver(out);
        }

        hold.lock();
        if (parking) out.parked = true;
    }
    releaseAudioThreadState();
}

// While SDL starts and stops its audio, neither its own log nor the
// system's sound library (audio_output_platform.h) writes to standard error.
void silenceLibraries(Output& out) {
    out.quietSoundSystem = quietenSoundSystem();
    out.savedLogPriority = SDL_LogGetPriority(SDL_LOG_CATEGORY_AUDIO);
    SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
}

void restoreLibraries(Output& out) {
    SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, static_cast<SDL_LogPriority>(out.savedLogPriority));
    restoreSoundSystem(out.quietSoundSystem);
    out.quietSoundSystem = {};
}

}  // namespace

void prepareAudioOutput() {
    // Ending the game on a signal is the game's business; SDL would take
    // SIGINT and SIGTERM for an event nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

bool openAudioOutput(Mixer& mixer) {
    Output& out = output();
    if (out.open || out.subsystemUp) return out.open;
    out.mixer = &mixer;
    out.deviceOpens = 0;
    out.driverRestarts = 0;
    out.deviceLost = false;
    silenceLibraries(out);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // stop signals are the game's own
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        restoreLibraries(out);
        return false;
    }
    out.subsystemUp = true;
    if (!openDevice(out)) return false;
    SDL_AddEventWatch(watchDeviceEvents, &out);
    out.stopping = false;
    out.parked = false;
    out.wanted = false;
    try {
        out.housekeeper = std::thread(housekeep, std::ref(out));
    } catch (const std::system_error&) {
        // Without its housekeeper a device would never give back ended
        // sounds nor come back when lost: no sound rather than that.
        SDL_DelEventWatch(watchDeviceEvents, &out);
        closeDevice(out);
        return false;
    }
    out.open = true;
    return true;
}

void audioOutputWanted() {
    Output& out = output();
    if (!out.open) return;
    out.wanted = true;
    // Taken so that a housekeeper about to wait cannot miss the flag.
    { std::lock_guard<std::mutex> hold(out.wakeLock); }
    out.wake.notify_all();
}

void closeAudioOutput() {
    Output& out = output();
    if (!out.open) {
        // Opening found no device; SDL's audio is still up until now.
        if (out.subsystemUp) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            restoreLibraries(out);
        }
        out.subsystemUp = false;
        return;
    }
    {
        std::lock_guard<std::mutex> hold(out.wakeLock);
        out.stopping = true;
    }
    out.wake.notify_all();
    out.housekeeper.join();
    SDL_DelEventWatch(watchDeviceEvents, &out);
    closeDevice(out);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    restoreLibraries(out);
    out.open = false;
    out.subsystemUp = false;
}

void releaseAudioThreadState() {
    // SDL keeps per-thread error text; only its own threads free it by
    // themselves.
    SDL_TLSCleanup();
}

AudioOutputState audioOutputState() {
    Output& out = output();
    AudioOutputState state;
    state.open = out.open;
    state.playing = out.device != 0;
    state.deviceOpens = out.deviceOpens;
    state.driverRestarts = out.driverRestarts;
    std::lock_guard<std::mutex> hold(out.formatLock);
    state.format = out.format;
    state.bufferFrames = out.bufferFrames;
    return state;
}

}  // namespace drusk
