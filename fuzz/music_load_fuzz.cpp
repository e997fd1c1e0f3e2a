// Arbitrary bytes as the music file, loaded through the sound layer as the
// game loads it (file, module decoder: into a slot reserved while the device
// opens, as at start-up), then played in device buffers of several sizes,
// with the output rate changed under it as a new device may. Whatever the
// file holds, loading must not crash or leak, what plays must stay within
// full scale, and the checker's answer must be the loader's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "fuzz/memory_file.h"

using drusk::fuzzing::memoryFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace drusk;
    static Mixer* mixer = new Mixer;
    const int32_t rates[] = {44100, 48000, 22050, 8000};
    const int32_t buffers[] = {2048, 1, 333, 4096};
    mixerSetOutputRate(*mixer, rates[size % 4]);
    std::string path = memoryFile(data, size);
    AudioHandle music = mixerReserveMusic(*mixer);
    if (music == noAudio) __builtin_trap();
    bool loaded = mixerLoadReservedMusic(*mixer, music, path);
    if (loaded != musicFilePlays(path)) __builtin_trap();
    mixerPlay(*mixer, music);
    if (loaded && mixerCounts(*mixer).playingMusic != 1) __builtin_trap();
    if (!loaded && mixerCounts(*mixer).music != 0) __builtin_trap();
    const int32_t buffer = buffers[(size / 4) % 4];
    std::vector<float> out(2 * static_cast<size_t>(buffer));
    for (int pass = 0; pass < 6; ++pass) {
        if (pass == 3) mixerSetOutputRate(*mixer, rates[(size / 16) % 4]);
        mixerRender(*mixer, out.data(), buffer);
        for (float value : out)
            if (!(value >= -1.0f && value <= 1.0f)) __builtin_trap();
    }
    // Played again: a playing module goes on undisturbed.
    mixerPlay(*mixer, music);
    mixerClear(*mixer);
    if (mixerCounts(*mixer).music != 0) __builtin_trap();
    return 0;
}
