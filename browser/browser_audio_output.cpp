// The sound output of the browser build: the mixer rendered into SDL's Web
// Audio device. The page runs one thread, so the device callback comes
// between the program's waits, and there is neither a loader nor a
// housekeeping thread: right after each callback the page runs the
// loader's work (decoding new sounds, topping up streams, freeing ended
// ones), so the callback itself only renders. A page's device never goes
// away, and the browser starts it once the player has pressed a key or
// clicked.
#include <SDL.h>
#include <emscripten.h>

#include <algorithm>

#include "audio/audio_output.h"
#include "audio/mixer.h"
#include "audio/sample_format.h"

namespace drusk {

namespace {

constexpr Uint16 requestedFrames = 2048;  // Web Audio wants larger blocks than a desktop device

struct Output {
    Mixer* mixer = nullptr;
    bool open = false;
    SDL_AudioDeviceID device = 0;
    int32_t deviceOpens = 0;
    OutputFormat format;
    int32_t bufferFrames = 0;
    bool workQueued = false;  // the loader's work is due once the callback returns
};

Output& output() {
    static Output state;
    return state;
}

// Runs on the page's event loop between two callbacks, while the program
// waits. The output may have closed since it was queued.
void runLoaderWork(void* user) {
    Output& out = *static_cast<Output*>(user);
    out.workQueued = false;
    if (out.open) mixerRunLoaderWork(*out.mixer);
}

// The device plays float stereo, the mixer's own layout, so the mixer
// renders straight into it.
void SDLCALL fillDevice(void* user, Uint8* stream, int length) {
    Output& out = *static_cast<Output*>(user);
    auto* samples = reinterpret_cast<float*>(stream);
    const int32_t frames = length / bytesPerFrame(out.format);
    for (int32_t done = 0; done < frames;) {
        int32_t count = std::min(mixChunkFrames, frames - done);
        mixerRender(*out.mixer, samples + 2 * done, count);
        done += count;
    }
    if (!out.workQueued) {
        out.workQueued = true;
        emscripten_async_call(runLoaderWork, &out, 0);
    }
}

}  // namespace

void prepareAudioOutput() {
    // The page sends no signals; the hint only keeps SDL from looking.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

// The sound layer starts no threads in the page, so none has SDL state to free.
void releaseAudioThreadState() {}

bool openAudioOutput(Mixer& mixer) {
    Output& out = output();
    if (out.open) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    out.mixer = &mixer;
    SDL_AudioSpec wanted{.freq = defaultOutputRate,
                         .format = AUDIO_F32SYS,
                         .channels = 2,
                         .samples = requestedFrames,
                         .callback = fillDevice,
                         .userdata = &out};
    SDL_AudioSpec got{};
    // The page's audio context has its own rate; the mixer renders at it.
    out.device =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &got,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (out.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    out.format = OutputFormat{got.freq, 2, SampleType::Float32, false};
    out.bufferFrames = got.samples;
    mixerSetOutputRate(mixer, got.freq);
    ++out.deviceOpens;
    out.open = true;
    SDL_PauseAudioDevice(out.device, 0);
    return true;
}

// The page's audio runs only while the page is shown and costs no thread
// of ours; it is never closed for silence.
void audioOutputWanted() {}

void closeAudioOutput() {
    Output& out = output();
    if (!out.open) return;
    SDL_CloseAudioDevice(out.device);
    out.device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    out.open = false;
}

AudioOutputState audioOutputState() {
    const Output& out = output();
    AudioOutputState state;
    state.open = out.open;
    state.playing = out.device != 0;
    state.deviceOpens = out.deviceOpens;
    state.format = out.format;
    state.bufferFrames = out.bufferFrames;
    return state;
}

}  // namespace drusk
