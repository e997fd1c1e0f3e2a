// The mixing core without a device: music, event sounds, overlapping copies,
// resampling, clamping and bad files.
#include "audio/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/music_module.h"
#include "audio_support.h"
#include "temp_dir.h"

namespace drusk {
namespace {

using testing::beepLength;
using testing::beepModuleBytes;
using testing::beepModulePeriod;
using testing::CapturedOutput;
using testing::rms;
using testing::TempDir;
using testing::Tone;
using testing::toneAmplitude;
using testing::toneOggBytes;
using testing::zeroCrossingFrequency;

constexpr int32_t bufferFrames = 1024;  // what the device asks for at a time

// Renders `seconds` of the mixer in device-sized buffers and appends them.
void render(Mixer& mixer, double seconds, std::vector<float>& out, int32_t buffer = bufferFrames) {
    // Rounds to whole frames at the mixer's current rate: 0.5 s at 44100 Hz gives 22050 frames,
    // rendered as 21 full buffers of 1024 and a last one of 546.
    auto frames = static_cast<int64_t>(std::lround(seconds * mixer.outputRate));
    // Interleaved stereo, so a buffer of N frames holds 2N floats.
    std::vector<float> chunk(2 * static_cast<size_t>(buffer));
    for (int64_t done = 0; done < frames; done += buffer) {
        // Only the last request is shorter than `buffer`, and it is never empty because `done <
        // frames`.
        int32_t count = static_cast<int32_t>(std::min<int64_t>(buffer, frames - done));
        mixerRender(mixer, chunk.data(), count);
        // Copies just the 2 * count samples written; the rest of `chunk` may still hold a longer
        // earlier buffer.
        out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * count);
    }
}

// Frame index for a time in seconds. Tests that change the output rate must pass that rate, or
// indices are off by the rate ratio.
int64_t at(double seconds, int32_t rate = defaultOutputRate) {
    return static_cast<int64_t>(std::lround(seconds * rate));
}

// A Mixer is large and holds a lock, so tests keep it on the heap and clear
// it on the way out.
struct MixerHolder {
    std::unique_ptr<Mixer> mixer = std::make_unique<Mixer>();
    // The destructor body runs before the unique_ptr member is destroyed, so the mixer is cleared
    // while it still exists.
    ~MixerHolder() { mixerClear(*mixer); }
    Mixer& operator*() { return *mixer; }
};

// Each test gets a fresh temporary directory. Members initialize in declaration order, so `dir`
// must stay above the two paths written into it.
class MixerTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string musicPath = dir.write("sfx/castletheme.mo3", beepModuleBytes());
    std::string soundPath = dir.write("sfx/chime.ogg", toneOggBytes(Tone{}));
};

TEST_F(MixerTest, MusicKeepsLoopingLongAfterItsEnd) {
    MixerHolder mixer;
    AudioHandle music = mixerLoadMusic(*mixer, musicPath);
    ASSERT_NE(music, noAudio);
    std::vector<float> out;
    render(*mixer, 0.5, out);
    // A frame count is out.size() / 2, because out holds interleaved stereo.
    EXPECT_EQ(rms(out, 0, static_cast<int64_t>(out.size() / 2)), 0.0) << "silent until played";

    out.clear();
    mixerPlay(*mixer, music);
    // The extra 0.1 s covers the end of the fourth pass's silent window, which runs to 0.05 s
    // before the fifth pass.
    render(*mixer, 4 * beepModulePeriod + 0.1, out);
    // Each pass beeps at its start and is silent after the beep: a module
    // that stopped at its end would leave the later passes silent.
    for (int pass = 0; pass < 4; ++pass) {
        double start = pass * beepModulePeriod;
        // 0.8 of the beep keeps the loud window clear of the beep's own end.
        EXPECT_GT(rms(out, at(start), at(start + 0.8 * beepLength)), 0.05) << "pass " << pass;
        // The quiet window starts 0.1 s after the beep and stops 0.05 s short of the next pass, so
        // small timing drift cannot pull a beep into it.
        EXPECT_LT(rms(out, at(start + beepLength + 0.1), at(start + beepModulePeriod - 0.05)), 1e-3)
            << "pass " << pass;
    }
    // After four passes the music still counts as playing.
    EXPECT_EQ(mixerCounts(*mixer).playingMusic, 1);
}

// The mixer renders music ahead in batches of its own; whatever sizes the
// device asks for, every frame comes out once, in order, as the module
// gives it.
TEST_F(MixerTest, MusicIsHeardFrameForFrameAsTheModuleRendersIt) {
    std::string bytes = beepModuleBytes();
    // One frame, an odd size, the usual size, exactly one batch, and a batch plus 7. The last
    // forces a device request to straddle a batch refill.
    for (int32_t buffer : {1, 333, bufferFrames, musicAheadFrames, musicAheadFrames + 7}) {
        MixerHolder mixer;
        AudioHandle music = mixerLoadMusic(*mixer, musicPath);
        ASSERT_NE(music, noAudio);
        mixerPlay(*mixer, music);
        std::vector<float> mixed;
        // 2.5 batches, so at least two refills happen inside every case.
        render(*mixer, 2.5 * musicAheadFrames / defaultOutputRate, mixed, buffer);

        // The reference is a second module opened from the same bytes and rendered in one call at
        // the same rate.
        MusicModulePtr direct =
            openMusicModule(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ASSERT_NE(direct, nullptr);
        std::vector<float> expected(mixed.size());
        ASSERT_EQ(renderMusic(direct.get(), defaultOutputRate, expected.data(),
                              static_cast<int64_t>(expected.size() / 2)),
                  static_cast<int64_t>(expected.size() / 2));
        // The mixer clamps its output, so the reference is clamped the same way before the exact
        // comparison.
        for (float& sample : expected)
            sample = std::clamp(sample, -1.0f, 1.0f);
        EXPECT_EQ(mixed, expected) << "device buffers of " << buffer << " frames";
    }
}

// Both mixers get the same calls except one extra play mid-way. Identical output shows the second
// play left the music's position alone.
TEST_F(MixerTest, PlayingMusicAgainDoesNotRestartIt) {
    MixerHolder once, twice;
    AudioHandle a = mixerLoadMusic(*once, musicPath);
    AudioHandle b = mixerLoadMusic(*twice, musicPath);
    mixerPlay(*once, a);
    mixerPlay(*twice, b);
    std::vector<float> first, second;
    render(*once, 0.5, first);
    render(*twice, 0.5, second);
    mixerPlay(*twice, b);
    render(*once, 0.7, first);
    render(*twice, 0.7, second);
    EXPECT_EQ(first, second);
}

TEST_F(MixerTest, SoundOverMusicStartsWithinOneBufferAndIsGoneAfterItEnds) {
    // Two mixers play the same music; one also plays the sound. Their
    // difference is the sound alone.
    MixerHolder plain, withSound;
    mixerPlay(*plain, mixerLoadMusic(*plain, musicPath));
    mixerPlay(*withSound, mixerLoadMusic(*withSound, musicPath));
    std::vector<float> a, b;
    render(*plain, 0.1, a);
    render(*withSound, 0.1, b);

    AudioHandle sound = mixerCreateStream(*withSound, soundPath);
    ASSERT_NE(sound, noAudio);
    mixerPlay(*withSound, sound);
    EXPECT_EQ(mixerCounts(*withSound).playingVoices, 1);
    // Lets the sound finish loading, so its first frame falls right at `start` and is not held up
    // by decoding.
    mixerSettle(*withSound);
    // Sample index into the interleaved buffers; halved into a frame index just below.
    size_t start = a.size();
    render(*plain, 1.0, a);
    render(*withSound, 1.0, b);
    std::vector<float> difference(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        difference[i] = b[i] - a[i];
    int64_t first = static_cast<int64_t>(start / 2);
    // Checks only the first 1024 frames after the start, so a sound delayed by one device buffer
    // would fail.
    EXPECT_GT(rms(difference, first, first + bufferFrames), 0.2) << "heard in the first buffer";
    // The chime's 1000 Hz component in the difference should have amplitude 0.5, with the music
    // fully cancelled.
    EXPECT_NEAR(toneAmplitude(difference, defaultOutputRate, 1000.0, first, first + at(0.2)), 0.5,
                0.05);

    // 0.25 s of sound, then nothing but the music again, bit for bit.
    EXPECT_LT(rms(difference, first + at(0.26), first + at(1.0)), 1e-9);
    MixerCounts counts = mixerCounts(*withSound);
    EXPECT_EQ(counts.playingVoices, 0);
    EXPECT_EQ(counts.playingMusic, 1);
    // Reclaiming frees ended voices and, with no voice left on it, the clip they shared.
    mixerReclaim(*withSound);
    counts = mixerCounts(*withSound);
    EXPECT_EQ(counts.endedVoices, 0);
    EXPECT_EQ(counts.clips, 0) << "the decoded sound is freed";
    // The handle was released with its voice, so playing it again must not bring the sound back.
    mixerPlay(*withSound, sound);
    EXPECT_EQ(mixerCounts(*withSound).playingVoices, 0) << "an ended sound's handle is dead";
}

struct RateCase {
    int32_t soundRate;
    int32_t outputRate;
    int32_t channels;
};

class ResamplingTest : public MixerTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(ResamplingTest, SoundKeepsItsPitchLengthAndLoudness) {
    RateCase c = GetParam();
    // A 0.3 s tone at 1000 Hz, amplitude 0.5, written at the case's rate and channel count.
    Tone tone{1000.0, 0.3, c.soundRate, c.channels, 0.5f};
    std::string path = dir.write("tone.ogg", toneOggBytes(tone));
    MixerHolder mixer;
    mixerSetOutputRate(*mixer, c.outputRate);
    mixerPlay(*mixer, mixerCreateStream(*mixer, path));
    mixerSettle(*mixer);
    // Small buffers time the end of the sound closely.
    std::vector<float> out;
    int64_t played = 0;
    // Steps of 64 frames until no voice plays. The 2 s cap keeps a voice that never ends from
    // looping forever.
    while (mixerCounts(*mixer).playingVoices > 0 && played < 2 * c.outputRate) {
        render(*mixer, 64.0 / c.outputRate, out, 64);
        played += 64;
    }
    // 5 ms tolerance. At 44100 Hz each 64-frame step is about 1.45 ms, so the step size alone
    // cannot exceed it.
    EXPECT_NEAR(static_cast<double>(played) / c.outputRate, 0.3, 0.005);
    int64_t end = at(0.29, c.outputRate);
    // The windows skip the first 10 ms and stop at 0.29 s, so the tone's start and end do not skew
    // the measures.
    EXPECT_NEAR(zeroCrossingFrequency(out, c.outputRate, at(0.01, c.outputRate), end), 1000.0, 5.0);
    EXPECT_NEAR(toneAmplitude(out, c.outputRate, 1000.0, at(0.02, c.outputRate), end), 0.5, 0.05);
    // A sine of amplitude 0.5 has rms 0.354. Over interleaved samples a silent channel would pull
    // that to 0.25, outside the 0.04 tolerance.
    EXPECT_NEAR(rms(out, at(0.02, c.outputRate), end), 0.5 / std::sqrt(2.0), 0.04)
        << "both sides carry the tone";
}

// Equal, upsampled and downsampled rates, mono and stereo, and both 44100 and 48000 output. 8000
// to 48000 is a factor of six.
INSTANTIATE_TEST_SUITE_P(Rates, ResamplingTest,
                         ::testing::Values(RateCase{44100, 44100, 1}, RateCase{22050, 44100, 1},
                                           RateCase{11025, 44100, 2}, RateCase{48000, 44100, 2},
                                           RateCase{96000, 44100, 1}, RateCase{44100, 48000, 2},
                                           RateCase{8000, 48000, 1}));

TEST_F(MixerTest, OutputRateChangeMidSoundKeepsThePitch) {
    std::string path = dir.write("long.ogg", toneOggBytes(Tone{1000.0, 1.0, 44100, 1, 0.5f}));
    MixerHolder mixer;
    mixerPlay(*mixer, mixerCreateStream(*mixer, path));
    mixerSettle(*mixer);
    std::vector<float> before, after;
    render(*mixer, 0.3, before);
    mixerSetOutputRate(*mixer, 48000);  // a device reopened at another rate
    render(*mixer, 0.3, after);
    // Only the part after the change is measured, and at the new rate. A voice still stepping at
    // the old ratio would read about 1088 Hz instead of 1000 Hz.
    EXPECT_NEAR(zeroCrossingFrequency(after, 48000, 0, at(0.3, 48000)), 1000.0, 5.0);
}

TEST_F(MixerTest, TwoHundredOverlappingCopiesShareOneClipAndAllGoAway) {
    std::string path = dir.write("long.ogg", toneOggBytes(Tone{440.0, 0.5, 22050, 1, 0.5f}));
    MixerHolder mixer;
    mixerPlay(*mixer, mixerLoadMusic(*mixer, musicPath));
    std::vector<float> out;
    for (int copy = 0; copy < 200; ++copy) {
        AudioHandle handle = mixerCreateStream(*mixer, path);
        ASSERT_NE(handle, noAudio) << copy;
        mixerPlay(*mixer, handle);
        // Each start is 64 frames after the previous one, so all 200 begin within 12800 frames,
        // before the first copy has finished.
        render(*mixer, 64.0 / defaultOutputRate, out, 64);
    }
    mixerSettle(*mixer);
    MixerCounts counts = mixerCounts(*mixer);
    EXPECT_EQ(counts.playingVoices, 200) << "12800 frames of starts, 22050 frames of sound";
    EXPECT_EQ(counts.clips, 1) << "decoded once for every copy";
    EXPECT_EQ(counts.soundFilesOpened, 1) << "read once for every copy";
    // Two hundred loud copies plus music would far exceed one. Clamping has to keep every sample
    // in range.
    for (float value : out)
        ASSERT_TRUE(value >= -1.0f && value <= 1.0f);

    // 0.6 s more runs past the end of every copy; the music keeps going.
    render(*mixer, 0.6, out);
    mixerReclaim(*mixer);
    counts = mixerCounts(*mixer);
    // No voice is left in any state, but the music is untouched by reclaiming.
    EXPECT_EQ(counts.playingVoices + counts.endedVoices + counts.readyVoices, 0);
    EXPECT_EQ(counts.clips, 0);
    EXPECT_EQ(counts.playingMusic, 1);
}

TEST_F(MixerTest, StartsBeyondTheVoiceTableStealTheOldest) {
    MixerHolder mixer;
    std::vector<AudioHandle> handles;
    for (int copy = 0; copy < maxVoices + 44; ++copy)
        handles.push_back(mixerCreateStream(*mixer, soundPath));
    // Handles made beyond the voice table replace the oldest ready ones, so only maxVoices stay
    // ready.
    EXPECT_EQ(mixerCounts(*mixer).readyVoices, maxVoices);
    for (AudioHandle handle : handles)
        mixerPlay(*mixer, handle);
    // Playing every handle starts only the surviving maxVoices; the 44 replaced handles do
    // nothing.
    EXPECT_EQ(mixerCounts(*mixer).playingVoices, maxVoices) << "the 44 oldest handles are dead";
    mixerSettle(*mixer);
    std::vector<float> out;
    render(*mixer, 0.4, out);
    // After 0.4 s every chime has ended, so reclaiming frees their shared clip.
    mixerReclaim(*mixer);
    EXPECT_EQ(mixerCounts(*mixer).clips, 0);
}

TEST_F(MixerTest, HandlesThatNameNothingAreIgnored) {
    MixerHolder mixer;
    AudioHandle sound = mixerCreateStream(*mixer, soundPath);
    AudioHandle music = mixerLoadMusic(*mixer, musicPath);
    // Besides noAudio and all ones, these are the two live handles with bits added, flipped or
    // set. None of them may match a live voice or the music.
    for (AudioHandle bogus : {noAudio, AudioHandle{0xFFFFFFFF}, sound + (1u << 10), music ^ 0x1FFu,
                              music + (1u << 10), sound | 0x1FFu})
        mixerPlay(*mixer, bogus);
    MixerCounts counts = mixerCounts(*mixer);
    EXPECT_EQ(counts.playingVoices, 0);
    EXPECT_EQ(counts.playingMusic, 0);
    // Clearing drops everything loaded, so the real handles die too.
    mixerClear(*mixer);
    mixerPlay(*mixer, sound);
    mixerPlay(*mixer, music);
    counts = mixerCounts(*mixer);
    // `music` counts loaded music, playing or not; zero shows the clear removed it, not just
    // stopped it.
    EXPECT_EQ(counts.playingVoices + counts.readyVoices + counts.music, 0);
}

// At the output rate, so no resampling; samples are interleaved stereo, two per frame.
std::unique_ptr<SoundClip> constantClip(float value, int64_t frames) {
    auto clip = std::make_unique<SoundClip>();
    clip->rate = defaultOutputRate;
    clip->frames = frames;
    clip->samples.assign(2 * static_cast<size_t>(frames), value);
    return clip;
}

TEST(MixerClampTest, VoicesAreSummedInFullAndClampedOnceAtTheEnd) {
    struct Case {
        std::vector<float> voices;
        float expected;
    } cases[] = {
        {{0.25f, 0.5f}, 0.75f},
        {{0.8f, 0.8f}, 1.0f},
        {{-0.8f, -0.8f}, -1.0f},
        // Clamping after each voice would give 0.2 here.
        {{0.8f, 0.8f, -0.8f}, 0.8f},
        {{0.9f, 0.9f, 0.9f, -0.9f, -0.9f}, 0.9f},
    };
    for (const Case& c : cases) {
        MixerHolder mixer;
        for (float value : c.voices)
            mixerPlay(*mixer, mixerAddStream(*mixer, constantClip(value, 4096)));
        std::vector<float> out;
        render(*mixer, 1024.0 / defaultOutputRate, out);
        // out[0] is the first frame's left sample and out[2047] the 1024th frame's right sample.
        // For the third case the sum 0.8 + 0.8 - 0.8 = 0.8 stays in range; clamping per voice
        // would give 1.0 - 0.8 = 0.2.
        EXPECT_FLOAT_EQ(out[0], c.expected);
        EXPECT_FLOAT_EQ(out[2047], c.expected);
    }
}

TEST(MixerClampTest, UnusableClipsAreRefused) {
    MixerHolder mixer;
    auto empty = std::make_unique<SoundClip>();
    auto tooFew = constantClip(0.5f, 100);
    // 150 samples where 100 stereo frames need 200.
    tooFew->samples.resize(150);
    auto slow = constantClip(0.5f, 100);
    // A rate of 10 frames per second is refused, as are the null and empty clips above.
    slow->rate = 10;
    EXPECT_EQ(mixerAddStream(*mixer, nullptr), noAudio);
    EXPECT_EQ(mixerAddStream(*mixer, std::move(empty)), noAudio);
    EXPECT_EQ(mixerAddStream(*mixer, std::move(tooFew)), noAudio);
    EXPECT_EQ(mixerAddStream(*mixer, std::move(slow)), noAudio);
}

std::string noiseBytes(size_t size) {
    std::string bytes(size, '\0');
    // A linear congruential generator with a fixed seed, so every run writes the same bytes.
    uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // The cast keeps the low 8 bits of state >> 16.
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

TEST_F(MixerTest, MissingAndDamagedFilesGiveSilenceAndSayNothing) {
    std::string ogg = toneOggBytes(Tone{});
    std::string module = beepModuleBytes();
    struct Case {
        const char* name;
        std::string path;
        bool music;
    };
    std::vector<Case> cases = {
        {"missing sound", dir.path() + "/sfx/nothing.ogg", false},
        {"missing music", dir.path() + "/sfx/nothing.mo3", true},
        {"directory as sound", dir.path() + "/sfx", false},
        {"directory as music", dir.path() + "/sfx", true},
        {"empty sound", dir.write("empty.ogg", ""), false},
        {"empty music", dir.write("empty.mo3", ""), true},
        {"noise as sound", dir.write("noise.ogg", noiseBytes(5000)), false},
        {"noise as music", dir.write("noise.mo3", noiseBytes(5000)), true},
        {"text as sound", dir.write("text.ogg", "not a sound at all\n"), false},
        {"text as music", dir.write("text.mo3", "not a module at all\n"), true},
        {"sound cut in its headers", dir.write("cut.ogg", ogg.substr(0, 100)), false},
        {"sound with its headers spoilt", dir.write("spoilt.ogg", "xxxx" + ogg.substr(4)), false},
        {"module as sound", dir.write("module.ogg", module), false},
        {"sound as music", dir.write("sound.mo3", ogg), true},
        {"module cut in its header", dir.write("cut.mo3", module.substr(0, 600)), true},
    };
    for (const Case& c : cases) {
        MixerHolder mixer;
        CapturedOutput captured;
        // Each case goes through the loader for its kind, so a damaged module is read as music and
        // the rest as sounds.
        AudioHandle handle =
            c.music ? mixerLoadMusic(*mixer, c.path) : mixerCreateStream(*mixer, c.path);
        mixerPlay(*mixer, handle);
        mixerSettle(*mixer);
        std::vector<float> out;
        render(*mixer, 0.2, out);
        // A sound is decoded after its handle is returned; a file that
        // failed is known at once the next time.
        AudioHandle again = c.music ? noAudio : mixerCreateStream(*mixer, c.path);
        std::string printed = captured.finish();
        // Only music fails at once; a sound's handle is given out before decoding, so its failure
        // shows in `again`.
        if (c.music) {
            EXPECT_EQ(handle, noAudio) << c.name;
        }
        EXPECT_EQ(again, noAudio) << c.name;
        MixerCounts counts = mixerCounts(*mixer);
        EXPECT_EQ(counts.playingVoices + counts.readyVoices, 0) << c.name;
        // The failed file is opened at most once; the second request is refused without reading
        // it.
        EXPECT_LE(counts.soundFilesOpened, 1) << c.name;
        EXPECT_EQ(rms(out, 0, static_cast<int64_t>(out.size() / 2)), 0.0) << c.name;
        // Nothing may be printed by the loaders, the decoders or the libraries under them.
        EXPECT_EQ(printed, "") << c.name;
        EXPECT_EQ(mixerCounts(*mixer).clips, 0) << c.name;
        // The checker's questions get the same answer.
        EXPECT_FALSE(c.music ? musicFilePlays(c.path) : soundFilePlays(c.path)) << c.name;
    }
}

// The checker's questions answer as the loader acts, on files it plays and
// on files that pass the header checks and still give nothing: short
// sounds decoded whole, long ones streamed, sounds cut off in their audio
// (with audio pages left, and without any), modules, one with its samples
// cut off.
TEST_F(MixerTest, TheProbesAnswerAsTheLoaderDoes) {
    Tone longTone;
    // 40 s at 8000 Hz is 320000 frames.
    longTone.rate = 8000;
    longTone.seconds = 40.0;  // more frames than a shared clip holds
    longTone.quality = -0.1f;
    std::string longOgg = toneOggBytes(longTone);
    Tone fiveSeconds;
    fiveSeconds.seconds = 5.0;
    std::string fiveOgg = toneOggBytes(fiveSeconds);  // its audio in few pages
    std::string module = beepModuleBytes();
    struct Case {
        const char* name;
        std::string path;
        bool music;
        bool plays;
    };
    std::vector<Case> cases = {
        {"short sound", soundPath, false, true},
        {"long sound", dir.write("long.ogg", longOgg), false, true},
        {"long sound cut in half", dir.write("half.ogg", longOgg.substr(0, longOgg.size() / 2)),
         false, true},
        {"sound cut before its first audio page ends",
         dir.write("cut.ogg", fiveOgg.substr(0, fiveOgg.size() * 3 / 4)), false, false},
        {"module", musicPath, true, true},
        {"module with its samples cut off", dir.write("short.mo3", module.substr(0, 1084 + 1024)),
         true, true},
    };
    for (const Case& c : cases) {
        MixerHolder mixer;
        if (c.music) {
            // For music the probe is compared with whether loading gave a handle.
            EXPECT_EQ(mixerLoadMusic(*mixer, c.path) != noAudio, c.plays) << c.name;
        } else {
            mixerPlay(*mixer, mixerCreateStream(*mixer, c.path));
            mixerSettle(*mixer);
            MixerCounts counts = mixerCounts(*mixer);
            EXPECT_EQ(counts.playingVoices, c.plays ? 1 : 0) << c.name;
            // A playing sound is held either as a decoded clip or as a streaming voice, never
            // both.
            EXPECT_EQ(counts.clips + counts.streamingVoices, c.plays ? 1 : 0) << c.name;
        }
        EXPECT_EQ(c.music ? musicFilePlays(c.path) : soundFilePlays(c.path), c.plays) << c.name;
    }
}

// Renders like a device would, letting the loader keep up between buffers.
void renderStreaming(Mixer& mixer, double seconds, std::vector<float>& out) {
    auto frames = static_cast<int64_t>(std::lround(seconds * mixer.outputRate));
    for (int64_t done = 0; done < frames; done += bufferFrames) {
        // Lets the loader catch up before each buffer, as a device's pauses would.
        mixerSettle(mixer);
        // Passes seconds, not frames, so render rounds them back to at most one buffer; the last
        // one may be shorter.
        render(
            mixer,
            std::min<double>(bufferFrames, static_cast<double>(frames - done)) / mixer.outputRate,
            out);
    }
}

struct LongSoundCase {
    int32_t soundRate;
    int32_t outputRate;
};

class LongSoundTest : public MixerTest, public ::testing::WithParamInterface<LongSoundCase> {};

TEST_P(LongSoundTest, StreamsWholeAtItsPitchAndEndsOnTime) {
    LongSoundCase c = GetParam();
    const double seconds = 40.0;  // longer than any sound decoded whole
    // Guards the case itself: 40 s at 8000 Hz is 320000 frames, which must exceed what a clip
    // shared by every copy holds.
    ASSERT_GT(seconds * c.soundRate, static_cast<double>(maxSharedClipFrames));
    std::string path =
        dir.write("sfx/long.ogg", toneOggBytes(Tone{500.0, seconds, c.soundRate, 1, 0.5f, -0.1f}));
    MixerHolder mixer;
    mixerSetOutputRate(*mixer, c.outputRate);
    AudioHandle sound = mixerCreateStream(*mixer, path);
    ASSERT_NE(sound, noAudio);
    mixerPlay(*mixer, sound);
    mixerSettle(*mixer);
    MixerCounts counts = mixerCounts(*mixer);
    EXPECT_EQ(counts.streamingVoices, 1);
    EXPECT_EQ(counts.clips, 0) << "never decoded whole";

    std::vector<float> out;
    renderStreaming(*mixer, seconds + 0.5, out);
    // Four half-second windows from the start to the last second catch a stream that drifts in
    // pitch or runs dry partway.
    for (double from : {0.1, 10.0, 25.0, seconds - 1.0}) {
        int64_t a = at(from, c.outputRate), b = at(from + 0.5, c.outputRate);
        EXPECT_NEAR(zeroCrossingFrequency(out, c.outputRate, a, b), 500.0, 3.0) << from;
        EXPECT_NEAR(toneAmplitude(out, c.outputRate, 500.0, a, b), 0.5, 0.06) << from;
    }
    // From 50 ms past the file's end the output must be silent, so the stream stops with its file.
    EXPECT_LT(rms(out, at(seconds + 0.05, c.outputRate), at(seconds + 0.5, c.outputRate)), 1e-6)
        << "over when the file is";
    mixerReclaim(*mixer);
    counts = mixerCounts(*mixer);
    EXPECT_EQ(counts.streamingVoices + counts.playingVoices + counts.endedVoices, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, LongSoundTest,
                         ::testing::Values(LongSoundCase{8000, 8000}, LongSoundCase{8000, 44100},
                                           LongSoundCase{22050, 48000}));

// Each copy has amplitude 0.25, so the sum reaches 0.5 only if both streams play the same frames
// at once.
TEST_F(MixerTest, OverlappingCopiesOfALongSoundEachStreamOnTheirOwn) {
    std::string path =
        dir.write("sfx/long.ogg", toneOggBytes(Tone{500.0, 40.0, 8000, 1, 0.25f, -0.1f}));
    MixerHolder mixer;
    mixerSetOutputRate(*mixer, 8000);
    mixerPlay(*mixer, mixerCreateStream(*mixer, path));
    mixerPlay(*mixer, mixerCreateStream(*mixer, path));
    mixerSettle(*mixer);
    EXPECT_EQ(mixerCounts(*mixer).streamingVoices, 2);
    std::vector<float> out;
    renderStreaming(*mixer, 2.0, out);
    EXPECT_NEAR(toneAmplitude(out, 8000, 500.0, at(0.5, 8000), at(1.5, 8000)), 0.5, 0.06)
        << "both copies in step";
    // A third copy starts from its own beginning while the others go on.
    mixerPlay(*mixer, mixerCreateStream(*mixer, path));
    mixerSettle(*mixer);
    EXPECT_EQ(mixerCounts(*mixer).streamingVoices, 3);
    // Frame index where the third copy starts, just before the next second is rendered.
    size_t from = out.size() / 2;
    renderStreaming(*mixer, 1.0, out);
    // 4000 frames is half a second at 8000 Hz. The first two copies alone sum to 0.5 amplitude
    // (rms 0.354), so this only shows the output is still loud.
    EXPECT_GT(rms(out, static_cast<int64_t>(from), static_cast<int64_t>(from) + 4000), 0.1);
}

TEST_F(MixerTest, ModuleWithItsSamplesCutOffPlaysSilence) {
    // The pattern survives, the instrument's data does not: the decoder
    // takes it, and what plays is silence, quietly.
    std::string module = beepModuleBytes();
    std::string path = dir.write("short.mo3", module.substr(0, 1084 + 1024));
    MixerHolder mixer;
    CapturedOutput captured;
    mixerPlay(*mixer, mixerLoadMusic(*mixer, path));
    std::vector<float> out;
    render(*mixer, 2.0, out);
    // The decoder takes the cut module without printing anything.
    EXPECT_EQ(captured.finish(), "");
    // All of it is silence: the intact pattern plays an instrument with no sample data.
    EXPECT_EQ(rms(out, 0, static_cast<int64_t>(out.size() / 2)), 0.0);
}

}  // namespace
}  // namespace drusk
