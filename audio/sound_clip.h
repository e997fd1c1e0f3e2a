// Event sounds decoded whole into memory: short sounds are kept this way and
// shared by every copy that plays, so the mixer only reads prepared samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/ogg_decoder.h"
#include "textin/status.h"

namespace drusk {

// The longest sound decoded whole: about 3 minutes 10 seconds at 44100 Hz,
// 64 MiB of samples. Longer files are streamed, never decoded whole.
inline constexpr int64_t maxClipFrames = int64_t{1} << 23;

struct SoundClip {
    std::vector<float> samples;  // interleaved left, right; may exceed -1 to 1 slightly
    int64_t frames = 0;
    int32_t rate = 0;
};

// Ok, or BadFile when the bytes are not an Ogg Vorbis stream this layer can play
// (no headers, no audio at all, a rate out of range). Sounds with more than
// two channels are folded to stereo, a mono sound plays on both sides.
StatusCode decodeOggVorbis(const uint8_t* data, size_t size, SoundClip& clip);

// The rest of an open stream, at most `limit` frames; Ok or BadFile as above.
StatusCode decodeWholeClip(OggDecoder& decoder, SoundClip& clip, int64_t limit = maxClipFrames);

}  // namespace drusk
