// A long event sound that plays while it is being decoded: the loader thread
// decodes ahead into a ring of frames, the renderer plays from it. Memory per
// playing copy is the ring and the decoder, whatever the sound's length.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/ogg_decoder.h"

namespace drusk {

// About 0.37 s at 44100 Hz; 128 KiB of samples.
inline constexpr int64_t streamRingFrames = int64_t{1} << 14;
static_assert((streamRingFrames & (streamRingFrames - 1)) == 0, "a power of two");

struct SoundStream {
    OggDecoderPtr decoder;  // loader thread only
    int32_t rate = 0;
    // Frame counts since the sound's start. The loader writes frames, then
    // publishes them in `written`; the renderer reads them, then gives back
    // those it no longer needs in `consumed`.
    std::atomic<int64_t> written{0};
    std::atomic<int64_t> consumed{0};
    std::atomic<bool> finished{false};  // nothing follows `written`
    float samples[2 * streamRingFrames];

    float* frame(int64_t index) { return samples + 2 * (index & (streamRingFrames - 1)); }
};

// The loader tops a stream up once this much of its ring is free.
inline constexpr int64_t streamRefillFrames = streamRingFrames / 4;

// Frames the loader may write without overwriting any the renderer needs.
inline int64_t streamSpace(const SoundStream& stream) {
    return streamRingFrames - (stream.written.load(std::memory_order_relaxed) -
                               stream.consumed.load(std::memory_order_acquire));
}

}  // namespace drusk
