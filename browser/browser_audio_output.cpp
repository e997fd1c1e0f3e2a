// The sound output of the browser build: the mixer rendered into SDL's Web
// Audio device. The page runs one thread, so the device callback comes
// between the program's waits and there is no housekeeping thread: the
// callback frees ended sounds itself. A page's device never goes away, and
// the browser starts it once the player has pressed a key or clicked.
#include <SDL.h>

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
};

Output& output() {
    static Output state;
    return state;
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
    mixerReclaim(*out.mixer);
}

}  // namespace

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
    mixerSetOutputRate(mixer, got.freq);
    ++out.deviceOpens;
    out.open = true;
    SDL_PauseAudioDevice(out.device, 0);
    return true;
}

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
    return state;
}

}  // namespace drusk
