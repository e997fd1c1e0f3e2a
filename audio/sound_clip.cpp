/*
 * Decodes an Ogg Vorbis sound whole into a SoundClip of interleaved stereo floats. decodeOggVorbis
 * opens a decoder over bytes in memory and hands it to decodeWholeClip, which reads pieces of at
 * most 4096 frames until the decoder gives none or the limit is reached. Any failure leaves the
 * clip empty and returns BadFile.
 */
#include "audio/sound_clip.h"

#include <algorithm>
#include <new>

namespace drusk {

StatusCode decodeWholeClip(OggDecoder& decoder, SoundClip& clip, int64_t limit) {
    // A negative limit becomes 0, which decodes nothing and so ends in BadFile.
    limit = std::clamp<int64_t>(limit, 0, maxClipFrames);
    clip = SoundClip{};
    clip.rate = oggRate(decoder);
    try {
        // The stated length sizes the buffer in one go when it is believable.
        int64_t total = oggStatedFrames(decoder);
        // A stated 44100 frames reserves 88200 floats at once.
        if (total > 0) clip.samples.reserve(2 * static_cast<size_t>(std::min(total, limit)));
        constexpr int64_t pieceFrames = 4096;
        while (clip.frames < limit) {
            int64_t want = std::min(pieceFrames, limit - clip.frames);
            size_t start = clip.samples.size();
            clip.samples.resize(start + 2 * static_cast<size_t>(want));
            int64_t got = decodeOggFrames(decoder, clip.samples.data() + start, want);
            // The vector is cut back to what the decoder gave, so it always holds exactly two
            // values per counted frame.
            clip.samples.resize(start + 2 * static_cast<size_t>(got));
            if (got == 0) break;
            clip.frames += got;
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory while growing drops the partial clip.
        clip = SoundClip{};
        return BadFile;
    }
    if (clip.frames == 0) {
        clip = SoundClip{};
        return BadFile;
    }
    // Releases slack left by a stated length longer than the real one.
    clip.samples.shrink_to_fit();
    return Ok;
}

StatusCode decodeOggVorbis(const uint8_t* data, size_t size, SoundClip& clip) {
    clip = SoundClip{};
    OggDecoderPtr decoder = openOggMemory(data, size);
    if (!decoder) return BadFile;
    return decodeWholeClip(*decoder, clip);
}

}  // namespace drusk
