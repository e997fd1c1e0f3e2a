/*
 * Turns the mixer's interleaved float stereo into whatever sample type, channel count and byte
 * order the device asks for. convertSamples first tries the two direct copies for native-order
 * stereo. Otherwise it writes each frame sample by sample through storeSample, which scales to the
 * integer range and passes the value to store for byte ordering.
 */
#include "audio/sample_format.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace drusk {

namespace {

// Reinterprets the value as an unsigned integer of the same width and writes its bytes least
// significant first, or most significant first when bigEndian. For example, int16 -2 is bits
// 0xFFFE, stored as FE FF, or FF FE in big-endian order.
template <typename T>
void store(uint8_t* out, T value, bool bigEndian) {
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t,
                                    std::conditional_t<sizeof(T) == 2, uint16_t, uint8_t>>;
    Bits bits = std::bit_cast<Bits>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        size_t shift = 8 * (bigEndian ? sizeof(T) - 1 - i : i);
        out[i] = static_cast<uint8_t>(bits >> shift);
    }
}

// Full scale maps to the largest positive value and its negative, so the
// scale stays symmetric and never overflows.
void storeSample(uint8_t* out, float value, SampleType type, bool bigEndian) {
    switch (type) {
        case SampleType::Float32:
            store(out, value, bigEndian);
            break;
        case SampleType::Int32:
            // Scaled in double because a float's mantissa cannot hold 2147483647, so 1.0 would
            // round up past the largest int32.
            store(out, static_cast<int32_t>(std::lrint(static_cast<double>(value) * 2147483647.0)),
                  bigEndian);
            break;
        case SampleType::Int16:
            store(out, static_cast<int16_t>(std::lrint(value * 32767.0f)), bigEndian);
            break;
        case SampleType::Uint16:
            // The unsigned forms shift the signed value up by half the range: -1.0 gives 1, 0
            // gives 32768, 1.0 gives 65535.
            store(out, static_cast<uint16_t>(std::lrint(value * 32767.0f) + 32768), bigEndian);
            break;
        case SampleType::Int8:
            store(out, static_cast<int8_t>(std::lrint(value * 127.0f)), bigEndian);
            break;
        case SampleType::Uint8:
            // Likewise, 0 gives 128, 1.0 gives 255, -1.0 gives 1.
            store(out, static_cast<uint8_t>(std::lrint(value * 127.0f) + 128), bigEndian);
            break;
    }
}

}  // namespace

int32_t bytesPerSample(SampleType type) {
    switch (type) {
        case SampleType::Float32:
        case SampleType::Int32:
            return 4;
        case SampleType::Int16:
        case SampleType::Uint16:
            return 2;
        case SampleType::Int8:
        case SampleType::Uint8:
            return 1;
    }
    // Reached only for a value outside the listed types; callers then get zero-sized samples.
    return 0;
}

int32_t bytesPerFrame(const OutputFormat& format) {
    return bytesPerSample(format.type) * format.channels;
}

namespace {

constexpr bool nativeBigEndian = std::endian::native == std::endian::big;

// What nearly every device takes: the mix as it is, or 16-bit stereo in the
// machine's own byte order. The device thread converts every buffer, so
// these get loops of their own.
bool convertCommonFormat(const float* stereo, int32_t frames, const OutputFormat& format,
                         uint8_t* out) {
    // Any other channel count or a foreign byte order falls through to the general per-sample
    // loop.
    if (format.channels != 2 || format.bigEndian != nativeBigEndian) return false;
    const size_t samples = 2 * static_cast<size_t>(frames);
    if (format.type == SampleType::Float32) {
        std::memcpy(out, stereo, samples * sizeof(float));
        return true;
    }
    if (format.type == SampleType::Int16) {
        for (size_t i = 0; i < samples; ++i) {
            // memcpy stores the int16 in the machine's own byte order without assuming `out` is
            // aligned for int16.
            auto value = static_cast<int16_t>(std::lrint(stereo[i] * 32767.0f));
            std::memcpy(out + 2 * i, &value, sizeof value);
        }
        return true;
    }
    return false;
}

}  // namespace

void convertSamples(const float* stereo, int32_t frames, const OutputFormat& format, uint8_t* out) {
    if (convertCommonFormat(stereo, frames, format, out)) return;
    const int32_t size = bytesPerSample(format.type);
    for (int32_t frame = 0; frame < frames; ++frame) {
        float left = stereo[2 * frame], right = stereo[2 * frame + 1];
        if (format.channels == 1) {
            // A mono device gets the average of both sides, so a sound panned fully to one side
            // plays at half level.
            storeSample(out, 0.5f * (left + right), format.type, format.bigEndian);
            out += size;
            continue;
        }
        for (int32_t channel = 0; channel < format.channels; ++channel) {
            // Channels past the second get silence.
            float value = channel == 0 ? left : channel == 1 ? right : 0.0f;
            storeSample(out, value, format.type, format.bigEndian);
            out += size;
        }
    }
}

}  // namespace drusk
