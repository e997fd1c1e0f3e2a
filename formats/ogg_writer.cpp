/*
 * Encodes float PCM into an Ogg Vorbis byte string and can write that string to a file. A PcmSound
 * is wrapped in a PcmGenerator so one encoder path serves both kinds of input. That path checks
 * the input and sets up libvorbis VBR state inside an Encoder. It writes the three header packets
 * on pages of their own, then feeds the sound in blocks of up to 1024 frames and moves finished
 * packets into pages after each block. The Encoder's destructor tears the state down on every
 * return, and the file writers encode fully in memory before one writeWholeFile call.
 */
#include "formats/ogg_writer.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <vector>

#include "formats/write_file.h"

namespace drusk {

namespace {

// A fixed stream serial number keeps the output byte-identical from run to
// run, so generated data can be compared and committed seeds stay stable.
constexpr int streamSerial = 0x6472736b;

// How many frames go to the encoder at a time.
constexpr int64_t blockFrames = 1024;

// An Ogg page is its header bytes followed directly by its body bytes, so appending both in order
// yields the page as it appears in the file.
void appendPage(const ogg_page& page, std::string& bytes) {
    bytes.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    bytes.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

// All the libvorbis state of one encoding; cleared in reverse order of setup.
struct Encoder {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    // Set only once dsp, block and stream have all been initialised, so that the destructor clears
    // those three only when they exist.
    bool analysing = false;

    // info and comment are initialised unconditionally, which lets the destructor always clear
    // them, even after an early return.
    Encoder() {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~Encoder() {
        if (analysing) {
            ogg_stream_clear(&stream);
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
};

// Moves every packet the analysis has ready into pages.
void drainPackets(Encoder& e, std::string& bytes) {
    ogg_packet packet;
    ogg_page page;
    // blockout returns 1 for as long as the analysis has a whole block ready. Each block goes
    // through analysis and the bitrate manager, which may hand back zero or more packets.
    while (vorbis_analysis_blockout(&e.dsp, &e.block) == 1) {
        vorbis_analysis(&e.block, nullptr);
        vorbis_bitrate_addblock(&e.block);
        while (vorbis_bitrate_flushpacket(&e.dsp, &packet)) {
            ogg_stream_packetin(&e.stream, &packet);
            // pageout returns a page only once one is full, so packets can stay buffered in the
            // stream until a later call or the final flush.
            while (ogg_stream_pageout(&e.stream, &page))
                appendPage(page, bytes);
        }
    }
}

}  // namespace

int encodeOggVorbis(const PcmSound& sound, float quality, std::string& bytes) {
    bytes.clear();
    // A null sample pointer is accepted only when there are no frames to read.
    if (sound.frames > 0 && !sound.samples) return 3;
    PcmGenerator generator{sound.frames, sound.channels, sound.rate,
                           [&](int64_t first, int64_t count, float* out) {
                               // Frame first starts at sample first * channels. For stereo with
                               // first = 1024, reading starts at sample 2048.
                               const float* in = sound.samples + first * sound.channels;
                               std::copy(in, in + count * sound.channels, out);
                           }};
    return encodeOggVorbis(generator, quality, bytes);
}

int encodeOggVorbis(const PcmGenerator& sound, float quality, std::string& bytes) {
    bytes.clear();
    // Written as a negated range test, so a NaN quality also fails the check, since every
    // comparison with NaN is false.
    if (sound.channels < 1 || sound.channels > 255 || sound.rate < 1 || sound.frames < 0 ||
        (sound.frames > 0 && !sound.fill) || !(quality >= -0.1f && quality <= 1.0f))
        return 3;

    Encoder e;
    // Fails for combinations libvorbis cannot encode, such as an unsupported rate, and returns 3
    // as for bad input.
    if (vorbis_encode_init_vbr(&e.info, sound.channels, sound.rate, quality) != 0) return 3;
    vorbis_comment_add_tag(&e.comment, "ENCODER", "drusk");
    if (vorbis_analysis_init(&e.dsp, &e.info) != 0) return 3;
    vorbis_block_init(&e.dsp, &e.block);
    ogg_stream_init(&e.stream, streamSerial);
    e.analysing = true;

    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&e.dsp, &e.comment, &identification, &comments, &codebooks);
    ogg_stream_packetin(&e.stream, &identification);
    ogg_stream_packetin(&e.stream, &comments);
    ogg_stream_packetin(&e.stream, &codebooks);
    // The headers end on a page of their own, as decoders expect.
    ogg_page page;
    while (ogg_stream_flush(&e.stream, &page))
        appendPage(page, bytes);

    // One interleaved buffer of 1024 frames is reused for every block.
    std::vector<float> block(static_cast<size_t>(blockFrames * sound.channels));
    for (int64_t done = 0; done < sound.frames; done += blockFrames) {
        // The last block is shorter. For example, 2500 frames go in as 1024, 1024 and 452.
        int64_t count = std::min(blockFrames, sound.frames - done);
        sound.fill(done, count, block.data());
        float** buffers = vorbis_analysis_buffer(&e.dsp, static_cast<int>(count));
        const float* in = block.data();
        // libvorbis takes one array per channel, so the interleaved frames are split out channel
        // by channel.
        for (int64_t frame = 0; frame < count; ++frame)
            for (int32_t channel = 0; channel < sound.channels; ++channel)
                buffers[channel][frame] = *in++;
        vorbis_analysis_wrote(&e.dsp, static_cast<int>(count));
        drainPackets(e, bytes);
    }
    vorbis_analysis_wrote(&e.dsp, 0);  // end of stream
    drainPackets(e, bytes);
    // Pushes out the partly filled last page that pageout held back.
    while (ogg_stream_flush(&e.stream, &page))
        appendPage(page, bytes);
    return 0;
}

namespace {

// Encoding finishes before any file is created, so a status of 3 leaves nothing on disk. Otherwise
// the result is writeWholeFile's 0 or 2.
template <typename Sound>
int writeEncoded(const std::string& path, const Sound& sound, float quality) {
    std::string bytes;
    int status = encodeOggVorbis(sound, quality, bytes);
    if (status != 0) return status;
    return writeWholeFile(path, bytes);
}

}  // namespace

int writeOggVorbis(const std::string& path, const PcmSound& sound, float quality) {
    return writeEncoded(path, sound, quality);
}

int writeOggVorbis(const std::string& path, const PcmGenerator& sound, float quality) {
    return writeEncoded(path, sound, quality);
}

}  // namespace drusk
