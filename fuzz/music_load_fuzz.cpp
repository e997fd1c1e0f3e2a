// Arbitrary bytes as the music file, loaded through the sound layer as the
// game loads it (file, module decoder), then played at several output
// rates. Whatever the file holds, loading must not crash or leak, and what
// plays must stay within full scale.
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/mixer.h"
#include "fuzz/memory_file.h"

using drusk::fuzzing::memoryFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace drusk;
    static Mixer* mixer = new Mixer;
    const int32_t rates[] = {44100, 48000, 22050, 8000};
    mixerSetOutputRate(*mixer, rates[size % 4]);
    AudioHandle music = mixerLoadMusic(*mixer, memoryFile(data, size));
    mixerPlay(*mixer, music);
    if (music != noAudio && mixerCounts(*mixer).playingMusic != 1) __builtin_trap();
    static float out[2 * 2048];
    for (int pass = 0; pass < 2; ++pass) {
        mixerRender(*mixer, out, 2048);
        for (float value : out)
            if (!(value >= -1.0f && value <= 1.0f)) __builtin_trap();
    }
    mixerClear(*mixer);
    if (mixerCounts(*mixer).music != 0) __builtin_trap();
    return 0;
}
