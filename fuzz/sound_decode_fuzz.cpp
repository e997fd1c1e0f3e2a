// Arbitrary bytes as an event sound, through every road the sound layer
// has: decoded whole; decoded piece by piece in pieces of odd sizes, which
// must give the same frames; and played as the game plays it, from a file
// by the loader (long sounds stream through a ring) and mixed at several
// output rates in device buffers of several sizes. Whatever the file holds,
// nothing may crash or leak, and mixing must stay within full scale.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/mixer.h"
#include "audio/ogg_decoder.h"
#include "audio/sound_clip.h"
#include "fuzz/memory_file.h"

namespace {

using namespace drusk;

constexpr int32_t rates[] = {44100, 48000, 22050, 96000};
// Piece sizes for the piecewise decoding and device buffer sizes for the
// mixing: small, odd and larger than a decoder's packet.
constexpr int64_t pieces[] = {1, 7, 333, 4096};

void expectWithinFullScale(const float* out, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!(out[i] >= -1.0f && out[i] <= 1.0f)) abort();
}

// The whole clip again, piece by piece: the same frames in the same order.
void decodeInPieces(const uint8_t* data, size_t size, const SoundClip& whole, int64_t piece) {
    OggDecoderPtr decoder = openOggMemory(data, size);
    if (!decoder) abort();  // the whole decoding opened it
    std::vector<float> out(2 * static_cast<size_t>(piece));
    int64_t done = 0;
    while (done < whole.frames) {
        int64_t got = decodeOggFrames(*decoder, out.data(), piece);
        if (got < 0 || got > piece) abort();
        if (got == 0) break;
        if (done + got > whole.frames) abort();
        if (std::memcmp(out.data(), whole.samples.data() + 2 * done,
                        2 * static_cast<size_t>(got) * sizeof(float)) != 0)
            abort();
        done += got;
    }
}

void mixClips(std::unique_ptr<SoundClip> clip, size_t size) {
    static Mixer* mixer = new Mixer;
    mixerSetOutputRate(*mixer, rates[size % 4]);
    auto copy = std::make_unique<SoundClip>(*clip);
    mixerPlay(*mixer, mixerAddStream(*mixer, std::move(clip)));
    mixerPlay(*mixer, mixerAddStream(*mixer, std::move(copy)));
    static float out[2 * 4096];
    for (int pass = 0; pass < 8; ++pass) {
        mixerRender(*mixer, out, 4096);
        expectWithinFullScale(out, std::size(out));
    }
    mixerClear(*mixer);
}

// As the game plays an event sound: the loader opens the file, decodes a
// short sound whole and streams a long one; the device takes buffers of
// its own size, and the output rate may change under a playing sound.
void playAsTheGameDoes(const uint8_t* data, size_t size) {
    static Mixer* mixer = new Mixer;
    std::string path = fuzzing::memoryFile(data, size);
    mixerSetOutputRate(*mixer, rates[(size / 4) % 4]);
    AudioHandle sound = mixerCreateStream(*mixer, path);
    mixerPlay(*mixer, sound);
    mixerSettle(*mixer);
    const int32_t buffer = static_cast<int32_t>(pieces[(size / 16) % 4]);
    std::vector<float> out(2 * static_cast<size_t>(buffer));
    for (int pass = 0; pass < 16; ++pass) {
        if (pass == 8) mixerSetOutputRate(*mixer, rates[(size / 64) % 4]);
        mixerRender(*mixer, out.data(), buffer);
        expectWithinFullScale(out.data(), out.size());
        mixerSettle(*mixer);
    }
    mixerClear(*mixer);
    if (mixerCounts(*mixer).clips != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    playAsTheGameDoes(data, size);
    // The checker's question gets the loader's answer.
    soundFilePlays(fuzzing::memoryFile(data, size));

    auto clip = std::make_unique<SoundClip>();
    if (decodeOggVorbis(data, size, *clip) != 0) return 0;
    if (clip->samples.size() != 2 * static_cast<size_t>(clip->frames)) abort();
    decodeInPieces(data, size, *clip, pieces[size % 4]);
    mixClips(std::move(clip), size);
    return 0;
}
