/*
 * Mixes music slots and sound voices into one interleaved stereo float buffer, handing out packed
 * handles so the game can refer to them without holding the mixer. Music is reserved, loaded
 * outside the lock, then played from a pre-rendered ahead buffer. Voices play either a clip shared
 * through the clip table or a stream that the loader thread decodes, while the render side reports
 * how far it has read. Every state change happens under mixer.lock. Objects freed under the lock
 * are moved into a Doomed or a local array declared before the lock guard, so their destructors
 * run only after the lock is released.
 */
#include "audio/mixer.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/mixer_tables.h"
#include "audio/music_module.h"
#include "textin/own_threads.h"

namespace drusk {

namespace {

// A handle packs the slot, whether it is music, and the slot's generation,
// so a handle of a sound that has ended and been freed never reaches the
// next sound in the same slot.
constexpr uint32_t slotBits = 9;
// With 9 slot bits, the slot sits in bits 0 to 8, the music flag in bit 9, and a 22-bit generation
// above. For example, makeHandle(false, 5, 3) gives (3 << 10) | 5 = 3077, which splitHandle turns
// back into slot 5, generation 3, not music.
constexpr uint32_t slotMask = (1u << slotBits) - 1;
constexpr uint32_t musicBit = 1u << slotBits;
constexpr uint32_t generationShift = slotBits + 1;
constexpr uint32_t generationMask = (1u << (32 - generationShift)) - 1;
static_assert(maxVoices <= (1 << slotBits) && maxMusicSlots <= (1 << slotBits));

// Wraps within the generation mask and skips 0, so 0x3FFFFF becomes 1. Every handle therefore has
// a generation of at least 1, is at least 1024, and never equals noAudio.
uint32_t nextGeneration(uint32_t generation) {
    generation = (generation + 1) & generationMask;
    return generation == 0 ? 1 : generation;
}

AudioHandle makeHandle(bool music, int32_t slot, uint32_t generation) {
    return (generation << generationShift) | (music ? musicBit : 0) | static_cast<uint32_t>(slot);
}

struct HandleParts {
    bool music;
    int32_t slot;
    uint32_t generation;
};

HandleParts splitHandle(AudioHandle handle) {
    return {(handle & musicBit) != 0, static_cast<int32_t>(handle & slotMask),
            handle >> generationShift};
}

// A free voice, an ended one, or else the oldest, left free; never fails.
int32_t takeVoice(Mixer& mixer, Doomed& doomed) {
    // The first pass takes any Free voice. Only when none is free is one evicted.
    for (int32_t i = 0; i < maxVoices; ++i)
        if (mixer.voices[i].state == ChannelState::Free) return i;
    int32_t chosen = 0;
    for (int32_t i = 1; i < maxVoices; ++i) {
        const Voice& voice = mixer.voices[i];
        const Voice& best = mixer.voices[chosen];
        bool ended = voice.state == ChannelState::Ended;
        bool bestEnded = best.state == ChannelState::Ended;
        // An Ended voice beats a live one, and among equals the lower sequence (started earlier)
        // wins. For example, with voice 0 Playing at sequence 7, voice 1 Ended at 9 and voice 2
        // Ended at 4, voice 2 is chosen.
        if ((ended && !bestEnded) || (ended == bestEnded && voice.sequence < best.sequence))
            chosen = i;
    }
    releaseVoice(mixer, chosen, doomed);
    return chosen;
}

// The new generation makes every older handle to this slot stale. The sequence comes from a
// counter that only grows, which is the age takeVoice compares. The voice is left Ready and only
// plays after mixerPlay.
AudioHandle startVoice(Mixer& mixer, int32_t slot) {
    Voice& voice = mixer.voices[slot];
    voice.state = ChannelState::Ready;
    voice.generation = nextGeneration(voice.generation);
    voice.sequence = mixer.nextSequence++;
    voice.position = 0;
    return makeHandle(false, slot, voice.generation);
}

// Where the frames of a voice come from: a whole clip, or what a stream has
// decoded so far.
struct ClipFrames {
    // Samples are interleaved stereo, so frame i starts at 2 * i.
    const float* samples;
    int64_t ready;  // frames that can be read
    bool finished;  // nothing comes after them
    const float* at(int64_t index) const { return samples + 2 * index; }
};

struct StreamFrames {
    SoundStream* stream;
    int64_t ready;
    bool finished;
    const float* at(int64_t index) const { return stream->frame(index); }
};

// Adds the voice's frames to `out`; false once it has played its last frame.
// A stream that has not decoded far enough stops the voice where it is, to
// go on once the loader has caught up.
template <typename Frames>
bool mixFrames(const Frames& source, int32_t sourceRate, uint64_t& position, int32_t outputRate,
               float* out, int32_t frames) {
    // Position is 32.32 fixed point: the high half is the frame index and the low half is the
    // fraction. In the equal-rate path, from frame 100 with 150 ready and 64 asked, 50 frames are
    // added. An unfinished source then returns true and resumes at 150, leaving the rest of this
    // buffer silent.
    const int64_t ready = source.ready;
    if (sourceRate == outputRate) {
        int64_t at = static_cast<int64_t>(position >> 32);
        int64_t count = std::clamp<int64_t>(ready - at, 0, frames);
        for (int64_t i = 0; i < count; ++i) {
            const float* in = source.at(at + i);
            out[2 * i] += in[0];
            out[2 * i + 1] += in[1];
        }
        position += static_cast<uint64_t>(count) << 32;
        return !(source.finished && at + count >= ready);
    }

    // Cubic (Catmull-Rom) interpolation between the four frames around each
    // output instant; frames outside the sound count as silence, so it fades
    // in and out of its ends instead of clicking.
    const uint64_t step =
        (static_cast<uint64_t>(sourceRate) << 32) / static_cast<uint64_t>(outputRate);
    auto frame = [&](int64_t index, int side) {
        return index >= 0 && index < ready ? source.at(index)[side] : 0.0f;
    };
    for (int32_t i = 0; i < frames; ++i) {
        int64_t at = static_cast<int64_t>(position >> 32);
        // The lambda turns frames past the end of a finished source into zeros, so the last frame
        // is interpolated toward silence before the voice ends.
        if (at >= ready && source.finished) return false;
        // Interpolation reads up to at + 2. An unfinished stream stops short of that and keeps the
        // voice alive.
        if (at + 2 >= ready && !source.finished) return true;
        float t = static_cast<float>(position & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
        for (int side = 0; side < 2; ++side) {
            float before = frame(at - 1, side), here = frame(at, side);
            float next = frame(at + 1, side), after = frame(at + 2, side);
            // With these coefficients the curve gives `here` at t = 0. Because c1 + c2 + c3 = next
            // - here, it gives `next` at t = 1, so consecutive segments meet.
            float c1 = 0.5f * (next - before);
            float c2 = before - 2.5f * here + 2.0f * next - 0.5f * after;
            float c3 = 0.5f * (after - before) + 1.5f * (here - next);
            out[2 * i + side] += ((c3 * t + c2) * t + c1) * t + here;
        }
        position += step;
    }
    return !(source.finished && static_cast<int64_t>(position >> 32) >= ready);
}

// A clip is always complete, so it is mixed with finished set. A voice with neither clip nor
// stream returns true, so it stays Playing but adds nothing until its stream arrives.
bool mixVoice(Voice& voice, int32_t outputRate, float* out, int32_t frames) {
    if (voice.clip) {
        const SoundClip& clip = *voice.clip;
        return mixFrames(ClipFrames{clip.samples.data(), clip.frames, true}, clip.rate,
                         voice.position, outputRate, out, frames);
    }
    if (!voice.stream) return true;  // still being loaded
    SoundStream& stream = *voice.stream;
    // The end mark first: once it is seen, `written` is final.
    bool finished = stream.finished.load(std::memory_order_acquire);
    int64_t written = stream.written.load(std::memory_order_acquire);
    bool more = mixFrames(StreamFrames{&stream, written, finished}, stream.rate, voice.position,
                          outputRate, out, frames);
    // Interpolation looks one frame back; everything before that is free.
    int64_t at = static_cast<int64_t>(voice.position >> 32);
    // For example, at frame 500 with 480 written, 479 is reported as consumed. It never goes below
    // 0.
    stream.consumed.store(std::max<int64_t>(0, std::min(at, written) - 1),
                          std::memory_order_release);
    return more;
}

// Dropping the ahead buffer makes the next mixMusic render afresh. Clearing ranDry lets a reloaded
// or re-rated module render again.
void forgetRenderedMusic(MusicSlot& slot) {
    slot.aheadAt = 0;
    slot.aheadEnd = 0;
    slot.ranDry = false;
}

// False once the module has nothing more to give.
bool renderMusicAhead(Mixer& mixer, MusicSlot& slot) {
    if (slot.ranDry) return false;
    // The module is rendered at the current output rate into slot.ahead, up to musicAheadFrames at
    // a time, with aheadAt restarting at 0.
    int64_t got = renderMusic(slot.module.get(), mixer.outputRate, slot.ahead, musicAheadFrames);
    slot.aheadAt = 0;
    slot.aheadEnd = static_cast<int32_t>(got);
    // Looping modules never run dry; one that does ends after what it gave.
    slot.ranDry = got < musicAheadFrames;
    return got > 0;
}

void mixMusic(Mixer& mixer, MusicSlot& slot, float* out, int32_t frames) {
    for (int32_t done = 0; done < frames;) {
        // The ahead buffer is refilled only once it is used up. When the module is dry, the slot
        // becomes Ended and the rest of `out` is left as it is.
        if (slot.aheadAt == slot.aheadEnd && !renderMusicAhead(mixer, slot)) {
            slot.state = ChannelState::Ended;
            return;
        }
        int32_t count = std::min(frames - done, slot.aheadEnd - slot.aheadAt);
        const float* from = slot.ahead + 2 * static_cast<size_t>(slot.aheadAt);
        float* to = out + 2 * static_cast<size_t>(done);
        for (int32_t i = 0; i < 2 * count; ++i)
            to[i] += from[i];
        slot.aheadAt += count;
        done += count;
    }
}

void stopLoader(Mixer& mixer) {
    {
        std::lock_guard<std::mutex> hold(mixer.lock);
        // A loader that was never started is left alone. After the join, both flags are reset so
        // that mixerCreateStream can start a new loader later.
        if (!mixer.loaderRunning) return;
        mixer.loaderStopping = true;
    }
    mixer.loaderWake.notify_all();
    mixer.loader.join();
    std::lock_guard<std::mutex> hold(mixer.lock);
    mixer.loaderRunning = false;
    mixer.loaderStopping = false;
}

}  // namespace

void Doomed::clear() {
    for (int32_t i = 0; i < clipCount; ++i)
        clips[i].reset();
    for (int32_t i = 0; i < streamCount; ++i)
        streams[i].reset();
    clipCount = streamCount = 0;
}

// The clip entry is reference counted through users. Only the last voice using it moves the clip
// into doomed and empties the entry. A queued decode for this slot is dropped along with the
// voice.
void releaseVoice(Mixer& mixer, int32_t slot, Doomed& doomed) {
    Voice& voice = mixer.voices[slot];
    if (voice.entry >= 0) {
        ClipEntry& entry = mixer.clips[voice.entry];
        if (--entry.users == 0) {
            // Every entry and stream is freed at most once per operation, so
            // the tables cannot overflow; the checks only keep a mistake from
            // writing past them.
            if (doomed.clipCount < maxVoices)
                doomed.clips[doomed.clipCount++] = std::move(entry.clip);
            entry = ClipEntry{};
        }
    }
    if (voice.stream && doomed.streamCount < maxVoices)
        doomed.streams[doomed.streamCount++] = std::move(voice.stream);
    voice.stream.reset();
    voice.state = ChannelState::Free;
    voice.entry = -1;
    voice.clip = nullptr;
    voice.position = 0;
    mixer.jobs[slot].pending = false;
}

// The caller holds mixer.lock, and everything moved into doomed dies with the caller's Doomed.
void reclaimLocked(Mixer& mixer, Doomed& doomed) {
    for (int32_t slot = 0; slot < maxVoices; ++slot)
        if (mixer.voices[slot].state == ChannelState::Ended) releaseVoice(mixer, slot, doomed);
}

// Only entries marked shared are matched, so clips added through mixerAddStream are never reused.
// Entries are matched by file identity, not by path.
int32_t findSharedClip(const Mixer& mixer, const FileIdentity& file) {
    for (int32_t i = 0; i < maxVoices; ++i)
        if (mixer.clips[i].clip && mixer.clips[i].shared && mixer.clips[i].file == file) return i;
    return -1;
}

int32_t placeClip(Mixer& mixer, std::unique_ptr<SoundClip> clip, bool shared,
                  const FileIdentity& file) {
    int32_t entry = 0;
    // The search takes the first empty entry and stops at the last index whatever that entry
    // holds.
    while (entry < maxVoices - 1 && mixer.clips[entry].clip)
        ++entry;
    mixer.clips[entry].clip = std::move(clip);
    mixer.clips[entry].file = file;
    mixer.clips[entry].shared = shared;
    mixer.clips[entry].users = 0;
    return entry;
}

// This counts as one user, balanced by the decrement in releaseVoice.
void attachClip(Mixer& mixer, Voice& voice, int32_t entry) {
    voice.entry = entry;
    voice.clip = mixer.clips[entry].clip.get();
    voice.position = 0;
    ++mixer.clips[entry].users;
}

bool isFailedFile(const Mixer& mixer, const FileIdentity& file) {
    for (int32_t i = 0; i < mixer.failedCount; ++i)
        if (mixer.failedFiles[i] == file) return true;
    return false;
}

// The failed files form a ring of maxFailedFiles entries. Once it is full, the oldest entry is
// overwritten, and a file already listed is not added twice.
void rememberFailedFile(Mixer& mixer, const FileIdentity& file) {
    if (isFailedFile(mixer, file)) return;
    mixer.failedFiles[mixer.nextFailed] = file;
    mixer.nextFailed = (mixer.nextFailed + 1) % maxFailedFiles;
    mixer.failedCount = std::min(mixer.failedCount + 1, maxFailedFiles);
}

Mixer::~Mixer() {
    // The loader thread is joined before any member it uses is destroyed.
    stopLoader(*this);
}

// The first Free slot becomes Loading under a new generation. When every slot is taken, the result
// is noAudio.
AudioHandle mixerReserveMusic(Mixer& mixer) {
    std::lock_guard<std::mutex> hold(mixer.lock);
    for (int32_t slot = 0; slot < maxMusicSlots; ++slot) {
        MusicSlot& music = mixer.music[slot];
        if (music.state != ChannelState::Free) continue;
        music.state = ChannelState::Loading;
        music.generation = nextGeneration(music.generation);
        return makeHandle(true, slot, music.generation);
    }
    return noAudio;
}

bool mixerLoadReservedMusic(Mixer& mixer, AudioHandle handle, const std::string& path) {
    HandleParts parts = splitHandle(handle);
    if (handle == noAudio || !parts.music || parts.slot >= maxMusicSlots) return false;
    std::vector<uint8_t> bytes;
    // A module the slot does not take is closed after the lock is let go.
    MusicModulePtr module;
    // The file is read and parsed without the lock, so rendering is never held up by disk or
    // parsing. A failed read leaves module null.
    if (readMusicFile(path, bytes)) module = openMusicModule(bytes.data(), bytes.size());
    {
        std::lock_guard<std::mutex> hold(mixer.lock);
        MusicSlot& music = mixer.music[parts.slot];
        // The result is kept only if the slot is still the one reserved and still Loading. A slot
        // cleared or reused meanwhile rejects it. A failed load frees the slot, so the handle goes
        // stale and mixerPlay ignores it.
        if (music.generation == parts.generation && music.state == ChannelState::Loading) {
            bool loaded = module != nullptr;
            music.state = loaded ? ChannelState::Ready : ChannelState::Free;
            music.module = std::move(module);
            forgetRenderedMusic(music);
            return loaded;
        }
    }
    return false;
}

bool readMusicFile(const std::string& path, std::vector<uint8_t>& bytes) {
    return readWholeFile(openMusicFile(path), maxMusicFileBytes, bytes);
}

// This reserves and loads on the calling thread, returning noAudio if either step fails.
AudioHandle mixerLoadMusic(Mixer& mixer, const std::string& path) {
    AudioHandle handle = mixerReserveMusic(mixer);
    return mixerLoadReservedMusic(mixer, handle, path) ? handle : noAudio;
}

namespace {

// With the mixer's lock held. False when the system has no thread to give.
bool startLoader(Mixer& mixer) {
    try {
        mixer.loader = std::thread(runSoundLoader, std::ref(mixer));
    } catch (const std::system_error&) {
        return false;
    }
    mixer.loaderRunning = true;
    return true;
}

}  // namespace

AudioHandle mixerCreateStream(Mixer& mixer, const std::string& path) {
    FileIdentity file;
    // The file identity is read before the lock is taken. It keys both the failed-file list and
    // clip sharing.
    if (!identifyFile(path, file)) return noAudio;
    std::string jobPath = path;  // copied before the lock is taken
    // Declared before the lock guard, so whatever is released below is destroyed after the lock
    // has been let go.
    Doomed doomed;
    std::lock_guard<std::mutex> hold(mixer.lock);
    // Reclaiming ended voices first gives takeVoice free slots and avoids evicting a live voice.
    reclaimLocked(mixer, doomed);
    if (isFailedFile(mixer, file)) return noAudio;
    // Taking the voice first: stealing one may free the very clip looked for.
    int32_t slot = takeVoice(mixer, doomed);
    AudioHandle handle = startVoice(mixer, slot);
    int32_t entry = findSharedClip(mixer, file);
    // A clip already decoded for the same file is shared at once, with no decode job.
    if (entry >= 0) {
        attachClip(mixer, mixer.voices[slot], entry);
        return handle;
    }
    // The job copies the new voice's generation and sequence.
    LoadJob& job = mixer.jobs[slot];
    job.pending = true;
    job.generation = mixer.voices[slot].generation;
    job.sequence = mixer.voices[slot].sequence;
    job.file = file;
    job.path.swap(jobPath);  // the old path is freed with jobPath, after the lock
    // Without threads of our own the job waits for mixerRunLoaderWork.
    if (ownThreads && !mixer.loaderRunning && !startLoader(mixer)) {
        // No thread to decode it: the sound stays silent.
        job.pending = false;
        releaseVoice(mixer, slot, doomed);
        return noAudio;
    }
    mixer.loaderWake.notify_one();
    return handle;
}

AudioHandle mixerAddStream(Mixer& mixer, std::unique_ptr<SoundClip> clip) {
    // The clip is rejected when it has no frames, a rate outside the allowed range, or fewer
    // samples than two per frame.
    if (!clip || clip->frames <= 0 || clip->rate < minClipRate || clip->rate > maxClipRate ||
        clip->samples.size() < 2 * static_cast<size_t>(clip->frames))
        return noAudio;
    Doomed doomed;
    std::lock_guard<std::mutex> hold(mixer.lock);
    int32_t slot = takeVoice(mixer, doomed);
    AudioHandle handle = startVoice(mixer, slot);
    // The clip is stored unshared with an empty identity, so only this voice ever uses it.
    attachClip(mixer, mixer.voices[slot], placeClip(mixer, std::move(clip), false, FileIdentity{}));
    return handle;
}

// Only a Ready voice or music with a matching generation starts. Stale handles, channels already
// playing and Ended ones are ignored.
void mixerPlay(Mixer& mixer, AudioHandle handle) {
    if (handle == noAudio) return;
    HandleParts parts = splitHandle(handle);
    std::lock_guard<std::mutex> hold(mixer.lock);
    if (parts.music) {
        // The slot bits allow values up to 511, beyond the table sizes, so the range is checked
        // before indexing.
        if (parts.slot >= maxMusicSlots) return;
        MusicSlot& music = mixer.music[parts.slot];
        if (music.generation == parts.generation && music.state == ChannelState::Ready)
            music.state = ChannelState::Playing;
    } else {
        if (parts.slot >= maxVoices) return;
        Voice& voice = mixer.voices[parts.slot];
        if (voice.generation == parts.generation && voice.state == ChannelState::Ready)
            voice.state = ChannelState::Playing;
    }
}

void mixerReclaim(Mixer& mixer) {
    Doomed doomed;
    std::lock_guard<std::mutex> hold(mixer.lock);
    reclaimLocked(mixer, doomed);
}

void mixerClear(Mixer& mixer) {
    // The loader is stopped first so no decode runs while voices are released.
    stopLoader(mixer);
    Doomed doomed;
    // Closed after the lock is let go.
    MusicModulePtr modules[maxMusicSlots];
    {
        std::lock_guard<std::mutex> hold(mixer.lock);
        for (int32_t slot = 0; slot < maxVoices; ++slot)
            if (mixer.voices[slot].state != ChannelState::Free) releaseVoice(mixer, slot, doomed);
        // Generations are kept, so handles from before the clear stay stale instead of matching
        // later music.
        for (int32_t slot = 0; slot < maxMusicSlots; ++slot) {
            MusicSlot& music = mixer.music[slot];
            modules[slot] = std::move(music.module);
            music.state = ChannelState::Free;
            forgetRenderedMusic(music);
        }
        // Emptying the failed list lets files that failed before be tried again.
        mixer.failedCount = 0;
        mixer.nextFailed = 0;
    }
}

void mixerSetOutputRate(Mixer& mixer, int32_t rate) {
    // Zero or negative rates are ignored, leaving the previous rate in place.
    if (rate <= 0) return;
    std::lock_guard<std::mutex> hold(mixer.lock);
    // What was rendered for the old rate would play at the wrong pitch.
    if (rate != mixer.outputRate) {
        for (MusicSlot& music : mixer.music)
            forgetRenderedMusic(music);
    }
    mixer.outputRate = rate;
}

void mixerSettle(Mixer& mixer) {
    using namespace std::chrono_literals;
    // This polls about once a millisecond and gives up after 30 seconds. It is settled when the
    // loader is idle, no job is pending, and every unfinished stream has less than
    // streamRefillFrames of free space.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        bool settled = true;
        {
            std::lock_guard<std::mutex> hold(mixer.lock);
            settled = !mixer.loaderBusy;
            for (int32_t slot = 0; slot < maxVoices && settled; ++slot) {
                const Voice& voice = mixer.voices[slot];
                if (mixer.jobs[slot].pending) settled = false;
                if (voice.stream && !voice.stream->finished.load() &&
                    streamSpace(*voice.stream) >= streamRefillFrames)
                    settled = false;
            }
            if (!settled) {
                // Each round that is not settled nudges the loader, so waiting work is not left
                // sleeping.
                mixer.loaderNudged = true;
                mixer.loaderWake.notify_one();
            }
        }
        if (settled || std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::sleep_for(1ms);
    }
}

void mixerRender(Mixer& mixer, float* out, int32_t frames) {
    if (frames <= 0) return;
    // Zeroing comes first because music and voices are all added into `out`.
    std::fill(out, out + 2 * static_cast<size_t>(frames), 0.0f);
    {
        std::lock_guard<std::mutex> hold(mixer.lock);
        for (MusicSlot& music : mixer.music)
            if (music.state == ChannelState::Playing) mixMusic(mixer, music, out, frames);
        for (Voice& voice : mixer.voices)
            if (voice.state == ChannelState::Playing &&
                !mixVoice(voice, mixer.outputRate, out, frames))
                voice.state = ChannelState::Ended;
    }
    // Everything was summed at full precision; only the result is limited.
    for (size_t i = 0; i < 2 * static_cast<size_t>(frames); ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

MixerCounts mixerCounts(Mixer& mixer) {
    MixerCounts counts;
    std::lock_guard<std::mutex> hold(mixer.lock);
    for (const Voice& voice : mixer.voices) {
        counts.readyVoices += voice.state == ChannelState::Ready;
        counts.playingVoices += voice.state == ChannelState::Playing;
        counts.endedVoices += voice.state == ChannelState::Ended;
        bool alive = voice.state == ChannelState::Ready || voice.state == ChannelState::Playing;
        // A live voice with neither clip nor stream is still waiting for its decode to begin.
        counts.loadingVoices += alive && !voice.clip && !voice.stream;
        counts.streamingVoices += voice.stream != nullptr;
    }
    for (const ClipEntry& entry : mixer.clips)
        counts.clips += entry.clip != nullptr;
    for (const MusicSlot& music : mixer.music) {
        counts.music += music.state != ChannelState::Free;
        counts.playingMusic += music.state == ChannelState::Playing;
    }
    counts.soundFilesOpened = mixer.soundFilesOpened;
    return counts;
}

}  // namespace drusk
