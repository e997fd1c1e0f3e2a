#include "audio/ogg_decoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace drusk {

struct OggDecoder {
    OggVorbis_File file;
    // Where the bytes come from: memory, or the file.
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    FileHandle source;
    int32_t rate = 0;
    bool open = false;
    bool ended = false;
};

namespace {

size_t readMemory(void* destination, size_t size, size_t count, void* user) {
    auto* d = static_cast<OggDecoder*>(user);
    if (size == 0) return 0;
    size_t items = std::min(count, (d->size - d->position) / size);
    if (items == 0) return 0;
    std::memcpy(destination, d->data + d->position, items * size);
    d->position += items * size;
    return items;
}

int seekMemory(void* user, ogg_int64_t offset, int whence) {
    auto* d = static_cast<OggDecoder*>(user);
    ogg_int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<ogg_int64_t>(d->position)
                       : whence == SEEK_END ? static_cast<ogg_int64_t>(d->size)
                                            : -1;
    if (base < 0) return -1;
    ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(d->size)) return -1;
    d->position = static_cast<size_t>(target);
    return 0;
}

long tellMemory(void* user) {
    return static_cast<long>(static_cast<OggDecoder*>(user)->position);
}

size_t readFile(void* destination, size_t size, size_t count, void* user) {
    auto* d = static_cast<OggDecoder*>(user);
    if (size == 0 || count == 0) return 0;
    int64_t got = readSome(d->source, destination, size * count);
    return got > 0 ? static_cast<size_t>(got) / size : 0;
}

int seekInFile(void* user, ogg_int64_t offset, int whence) {
    auto* d = static_cast<OggDecoder*>(user);
    return seekFile(d->source, offset, whence) < 0 ? -1 : 0;
}

long tellFile(void* user) {
    return static_cast<long>(seekFile(static_cast<OggDecoder*>(user)->source, 0, SEEK_CUR));
}

// How much each channel of the Vorbis channel orders for one to eight
// channels feeds the left and the right output. Centre channels go to both
// sides at -3 dB; the low-frequency channel is left out, as stereo
// downmixes usually do.
struct Fold {
    float left;
    float right;
};
constexpr float h = 0.70710678f;
constexpr Fold L{1, 0}, R{0, 1}, C{h, h}, M{1, 1}, X{0, 0};
constexpr Fold folds[8][8] = {
    {M},                      // mono
    {L, R},                   // stereo
    {L, C, R},                // left, centre, right
    {L, R, L, R},             // quadraphonic
    {L, C, R, L, R},          // 5.0
    {L, C, R, L, R, X},       // 5.1
    {L, C, R, L, R, C, X},    // 6.1
    {L, C, R, L, R, L, R, X}  // 7.1
};

Fold foldFor(int channels, int channel) {
    if (channels <= 8) return folds[channels - 1][channel];
    // Beyond the defined orders there is no layout to follow: alternate
    // sides so nothing is lost.
    return channel % 2 == 0 ? L : R;
}

// Damaged data can decode to values far outside -1 to 1, or to no number at
// all. Bounding them here keeps any sum of voices a finite number, so the
// one clamp at the end of mixing holds.
constexpr float maxSampleMagnitude = 8.0f;

float sane(float value) {
    if (!std::isfinite(value)) return 0.0f;
    return std::clamp(value, -maxSampleMagnitude, maxSampleMagnitude);
}

// The most frames asked of the library at a time.
constexpr int readFrames = 4096;

OggDecoderPtr openWith(OggDecoderPtr decoder, ov_callbacks callbacks) {
    if (!decoder) return nullptr;
    if (ov_open_callbacks(decoder.get(), &decoder->file, nullptr, 0, callbacks) != 0)
        return nullptr;
    decoder->open = true;
    const vorbis_info* first = ov_info(&decoder->file, -1);
    if (!first || first->channels < 1 || first->rate < minClipRate || first->rate > maxClipRate)
        return nullptr;
    decoder->rate = static_cast<int32_t>(first->rate);
    return decoder;
}

}  // namespace

void OggDecoderDeleter::operator()(OggDecoder* decoder) const {
    if (decoder->open) ov_clear(&decoder->file);
    delete decoder;
}

OggDecoderPtr openOggMemory(const uint8_t* data, size_t size) {
    OggDecoderPtr decoder(new (std::nothrow) OggDecoder);
    if (!decoder) return nullptr;
    decoder->data = data;
    decoder->size = data ? size : 0;
    return openWith(std::move(decoder), ov_callbacks{readMemory, seekMemory, nullptr, tellMemory});
}

OggDecoderPtr openOggFile(FileHandle file) {
    if (!file.valid()) return nullptr;
    OggDecoderPtr decoder(new (std::nothrow) OggDecoder);
    if (!decoder) return nullptr;
    decoder->source = std::move(file);
    return openWith(std::move(decoder), ov_callbacks{readFile, seekInFile, nullptr, tellFile});
}

int32_t oggRate(const OggDecoder& decoder) {
    return decoder.rate;
}

int64_t oggStatedFrames(OggDecoder& decoder) {
    ogg_int64_t total = ov_pcm_total(&decoder.file, -1);
    return total > 0 ? static_cast<int64_t>(total) : -1;
}

int64_t decodeOggFrames(OggDecoder& decoder, float* out, int64_t frames) {
    while (!decoder.ended && frames > 0) {
        float** pcm = nullptr;
        int link = 0;
        int want = static_cast<int>(std::min<int64_t>(frames, readFrames));
        long got = ov_read_float(&decoder.file, &pcm, want, &link);
        if (got == OV_HOLE) continue;  // a gap in the data; what follows still plays
        const vorbis_info* info = got > 0 ? ov_info(&decoder.file, link) : nullptr;
        // A chained stream whose rate changes would play at the wrong pitch;
        // keep what came before.
        if (!info || info->rate != decoder.rate) {
            decoder.ended = true;  // the end, or damage that decoding cannot pass
            break;
        }
        const int channels = info->channels;
        std::fill(out, out + 2 * got, 0.0f);
        for (int channel = 0; channel < channels; ++channel) {
            Fold fold = foldFor(channels, channel);
            if (fold.left == 0 && fold.right == 0) continue;
            const float* in = pcm[channel];
            for (long frame = 0; frame < got; ++frame) {
                float value = sane(in[frame]);
                out[2 * frame] += fold.left * value;
                out[2 * frame + 1] += fold.right * value;
            }
        }
        return got;
    }
    return 0;
}

}  // namespace drusk
