// Writes the seed corpus of the music loader's fuzz target: small modules
// that use the format's parts the decoder must take apart (looped and
// one-shot instruments, several patterns and orders, the common effects),
// and the sample castle's theme.
//
//   make_music_seeds DIRECTORY
#include <cstdio>
#include <string>

#include "formats/module_writer.h"
#include "tools/castle/castle_audio.h"

namespace {

using namespace drusk;

ModuleInstrument instrument(Waveform wave, int32_t length, uint32_t loopLength, uint8_t volume) {
    ModuleInstrument made;
    made.name = "seed";
    made.data = synthesiseWave(wave, length, 4, 0.7f);
    if (loopLength == 0) applyDecay(made.data, static_cast<float>(length) / 4);
    made.loopLength = loopLength;
    made.volume = volume;
    return made;
}

// One pattern, one instrument, a note on every fourth row.
TrackerModule single() {
    TrackerModule module;
    module.title = "single";
    module.instruments.push_back(instrument(Waveform::Square, 64, 64, 48));
    module.patterns.resize(1);
    for (int32_t row = 0; row < moduleRows; row += 4)
        module.patterns[0].cells[row][0] = {12 + row % 12, 1, 0, 0};
    module.order = {0};
    return module;
}

// Four channels, instruments of every wave, effects on many rows, and an
// order list that repeats patterns.
TrackerModule busy() {
    TrackerModule module;
    module.title = "busy";
    const Waveform waves[] = {Waveform::Sine, Waveform::Triangle, Waveform::Sawtooth,
                              Waveform::Noise};
    for (Waveform wave : waves)
        module.instruments.push_back(instrument(wave, 256, wave == Waveform::Noise ? 0 : 256, 40));
    module.patterns.resize(3);
    const uint8_t effects[] = {0x0, 0x1, 0x2, 0x3, 0x4, 0xA, effectSetVolume, 0xE};
    for (int32_t p = 0; p < 3; ++p)
        for (int32_t row = 0; row < moduleRows; ++row)
            for (int32_t channel = 0; channel < moduleChannels; ++channel)
                module.patterns[p].cells[row][channel] = {
                    (row * 7 + channel * 5 + p) % moduleNotes, static_cast<uint8_t>(channel + 1),
                    effects[(row + channel) % 8], static_cast<uint8_t>((row * 13 + p) & 0x3F)};
    module.patterns[1].cells[0][0].effect = effectSetSpeed;
    module.patterns[1].cells[0][0].parameter = 125;
    module.patterns[2].cells[31][3].effect = effectPatternBreak;
    module.patterns[2].cells[31][3].parameter = 0x16;
    module.order = {0, 1, 0, 2, 1};
    return module;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    std::string directory = argv[1];
    struct Seed {
        const char* name;
        TrackerModule module;
    } seeds[] = {
        {"single.mod", single()},
        {"busy.mod", busy()},
        {"castle-theme.mod", castle::castleTheme()},
    };
    for (const Seed& seed : seeds) {
        if (writeModule(directory + "/" + seed.name, seed.module) != 0) {
            std::fprintf(stderr, "cannot write %s\n", seed.name);
            return 1;
        }
    }
    return 0;
}
