#include <vector>

#include "audio/mixer.h"
#include "audio/music_module.h"
#include "audio/ogg_decoder.h"

namespace drusk {

// The loader leaves a voice without sound exactly when the first decoding
// of its file yields no frame: a sound decoded whole fails only when it
// holds no frame at all, a streamed one when the first filling of its ring
// comes out empty, and a decoding call yields frames unless the stream has
// ended or cannot go on, whatever number it is asked for. So the first
// frames answer for a sound of any length; decoding the rest would answer
// the same.
bool soundFilePlays(const std::string& path) {
    OggDecoderPtr decoder = openOggFile(openSoundFile(path));
    if (!decoder) return false;
    std::vector<float> frames(2 * static_cast<size_t>(streamStartFrames));
    return decodeOggFrames(*decoder, frames.data(), streamStartFrames) > 0;
}

// Opened exactly as the game opens its music: most of the time goes into
// the decoder's first set-up, which no other way of asking would spare.
bool musicFilePlays(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!readMusicFile(path, bytes)) return false;
    return openMusicModule(bytes.data(), bytes.size()) != nullptr;
}

}  // namespace drusk
