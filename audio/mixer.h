// The mixing core of the sound layer: music slots, event sound voices and the
// sounds they play, mixed in float stereo at the output rate and clamped
// once. It knows no device: the device callback renders from it, and so can
// anything else that wants to listen in.
//
// Threads: the game side (creating, starting, reclaiming), the loader
// thread (reading and decoding sound files) and the renderer share `lock`;
// without threads of our own the loader's work is mixerRunLoaderWork's.
// Nobody holds it while reading files or decoding, so rendering never waits
// long; the renderer never reads files, allocates or frees. Short sounds are
// decoded whole once and shared by every copy; long ones stream, each copy
// with a small ring of decoded frames of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/music_module.h"
#include "audio/sound_clip.h"
#include "audio/sound_files.h"
#include "audio/sound_stream.h"

namespace drusk {

// Voices beyond this many steal the oldest; the game starts one sound per
// key press, so even a held key rarely has more than a few dozen overlapping.
inline constexpr int32_t maxVoices = 256;
inline constexpr int32_t maxMusicSlots = 4;
inline constexpr int32_t mixChunkFrames = 512;
// Music is rendered ahead of the device in batches of this many frames
// (about 0.37 s at 44100 Hz, 128 KiB): after every pause between two device
// buffers the decoder's tables are cold again, and one long render costs a
// fraction of eight short ones. Nothing steers the music while it plays, so rendering
// it early changes nothing that is heard.
inline constexpr int32_t musicAheadFrames = 16384;
inline constexpr int32_t defaultOutputRate = 44100;

// Music files larger than this are not read.
inline constexpr int64_t maxMusicFileBytes = int64_t{64} << 20;
// Sounds up to this long are decoded whole and shared (about 6 s at
// 44100 Hz, 2 MiB); longer ones stream.
inline constexpr int64_t maxSharedClipFrames = int64_t{1} << 18;
// A streamed sound is heard once this many frames are decoded.
inline constexpr int64_t streamStartFrames = 2048;
// Files that could not be decoded, remembered so that a sound which is noise
// costs nothing the next time; the oldest is forgotten first.
inline constexpr int32_t maxFailedFiles = 64;

enum class ChannelState : uint8_t {
    Free,     // slot unused
    Loading,  // music being read in the background
    Ready,    // created, not yet started
    Playing,  // mixed by the renderer
    Ended,    // finished, or its file could not be played; freed by the next reclaim
};

struct ClipEntry {
    std::unique_ptr<SoundClip> clip;  // null when the entry is free
    FileIdentity file;
    bool shared = false;  // false for clips handed over by mixerAddStream
    int32_t users = 0;    // voices that play it
};

// A voice plays a shared clip or a stream of its own; with neither it waits
// for the loader and is silent.
struct Voice {
    ChannelState state = ChannelState::Free;
    uint32_t generation = 0;
    uint64_t sequence = 0;  // creation order; the oldest is stolen first
    int32_t entry = -1;     // in Mixer::clips
    const SoundClip* clip = nullptr;
    std::shared_ptr<SoundStream> stream;
    uint64_t position = 0;  // in sound frames, 32.32 fixed point
};

// The loader's work for the voice in the same slot.
struct LoadJob {
    bool pending = false;
    uint32_t generation = 0;  // of the voice it is for
    uint64_t sequence = 0;
    FileIdentity file;
    std::string path;
};

struct MusicSlot {
    ChannelState state = ChannelState::Free;
    uint32_t generation = 0;
    MusicModulePtr module;
    // Rendered, not yet mixed: frames aheadAt to aheadEnd of `ahead`. Emptied
    // whenever the module or the output rate changes.
    int32_t aheadAt = 0;
    int32_t aheadEnd = 0;
    bool ranDry = false;  // the last render came short: the module has ended
    float ahead[2 * musicAheadFrames];
};

struct Mixer {
    std::mutex lock;
    std::condition_variable loaderWake;  // waited on with `lock`
    std::thread loader;
    bool loaderRunning = false;
    bool loaderStopping = false;
    bool loaderBusy = false;    // working on a job outside the lock
    bool loaderNudged = false;  // asked to look at the streams before its time
    int32_t outputRate = defaultOutputRate;
    uint64_t nextSequence = 1;
    Voice voices[maxVoices];
    LoadJob jobs[maxVoices];
    MusicSlot music[maxMusicSlots];
    ClipEntry clips[maxVoices];
    FileIdentity failedFiles[maxFailedFiles];
    int32_t failedCount = 0;
    int32_t nextFailed = 0;
    int64_t soundFilesOpened = 0;

    Mixer() = default;
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;
};

// Game side.
AudioHandle mixerLoadMusic(Mixer& mixer, const std::string& path);
// A music slot for a module still to be read; noAudio when all are taken.
AudioHandle mixerReserveMusic(Mixer& mixer);
// Reads the module into a reserved slot, which is freed again when the file
// is missing or holds no module.
bool mixerLoadReservedMusic(Mixer& mixer, AudioHandle handle, const std::string& path);
// Returns at once: the file is read and decoded by the loader thread, and
// the sound is heard as soon as its first frames are ready. noAudio for a
// missing file, or one that could not be decoded before and is unchanged.
AudioHandle mixerCreateStream(Mixer& mixer, const std::string& path);
// Whether the loader would play the file: opened and decoded as it does,
// but on the calling thread and without a voice (for a castle's checker).
bool soundFilePlays(const std::string& path);
// The music file's bytes, as mixerLoadReservedMusic reads them: false when
// the file is missing, not a regular file, empty or too large.
bool readMusicFile(const std::string& path, std::vector<uint8_t>& bytes);
// Whether mixerLoadReservedMusic would take the file for music.
bool musicFilePlays(const std::string& path);
// A stream of a clip decoded elsewhere; noAudio for a null or empty clip.
AudioHandle mixerAddStream(Mixer& mixer, std::unique_ptr<SoundClip> clip);
void mixerPlay(Mixer& mixer, AudioHandle handle);
// Frees the voices that have ended and the clips no voice plays any more.
void mixerReclaim(Mixer& mixer);
// Stops and frees everything, the loader thread included; earlier handles
// stay invalid.
void mixerClear(Mixer& mixer);
void mixerSetOutputRate(Mixer& mixer, int32_t rate);
// Does the loader thread's work on the calling thread until none is left:
// every waiting sound decoded, ended ones freed, every stream topped up. A
// program without threads of its own (the browser build) has no loader
// thread and calls this between two renders, never inside one.
void mixerRunLoaderWork(Mixer& mixer);
// Waits until the loader has taken every sound created so far and filled
// every stream: for rendering faster than real time, as tests do.
void mixerSettle(Mixer& mixer);

// Renderer: `frames` frames of interleaved stereo, each value within -1 to 1.
void mixerRender(Mixer& mixer, float* out, int32_t frames);

struct MixerCounts {
    int32_t readyVoices = 0;
    int32_t playingVoices = 0;
    int32_t endedVoices = 0;
    int32_t loadingVoices = 0;    // waiting for the loader, whatever their state
    int32_t streamingVoices = 0;  // playing a stream of their own
    int32_t clips = 0;
    int32_t music = 0;
    int32_t playingMusic = 0;
    int64_t soundFilesOpened = 0;  // by the loader, since the mixer was made
};
MixerCounts mixerCounts(Mixer& mixer);

}  // namespace drusk
