// An Ogg Vorbis stream decoded piece by piece into stereo float frames, from
// bytes in memory or from an open file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/sound_files.h"

namespace drusk {

// Rates outside this range are taken for a damaged file.
inline constexpr int32_t minClipRate = 1000;
inline constexpr int32_t maxClipRate = 384000;

struct OggDecoder;
struct OggDecoderDeleter {
    void operator()(OggDecoder* decoder) const;
};
using OggDecoderPtr = std::unique_ptr<OggDecoder, OggDecoderDeleter>;

// Null when the bytes or the file hold no Ogg Vorbis stream this layer can
// play (no headers, a rate out of range). The bytes must outlive the decoder.
OggDecoderPtr openOggMemory(const uint8_t* data, size_t size);
OggDecoderPtr openOggFile(FileHandle file);

int32_t oggRate(const OggDecoder& decoder);
// The length the stream states, in frames; -1 when it states none.
int64_t oggStatedFrames(OggDecoder& decoder);

// Decodes up to `frames` frames of interleaved stereo into `out`: more than
// two channels are folded to stereo, a mono sound plays on both sides. 0 at
// the end of the stream or at damage that decoding cannot pass.
int64_t decodeOggFrames(OggDecoder& decoder, float* out, int64_t frames);

}  // namespace drusk
