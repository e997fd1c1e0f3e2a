// The loader: opens and decodes the sound files the game side asked for, and
// keeps the rings of streaming sounds topped up. Its thread sleeps while
// nothing streams, and wakes a few times a second while something does;
// without threads of our own the same work is done on the calling thread.
#include <algorithm>
#include <chrono>
#include <new>

#include "audio/mixer.h"
#include "audio/mixer_tables.h"

namespace drusk {

namespace {

// Decoded before a long sound is handed to its voice: enough for the first
// device buffers, little enough to be heard at once.
constexpr int64_t startFrames = streamStartFrames;
constexpr auto shortestRefillWait = std::chrono::milliseconds(5);

int32_t oldestJob(const Mixer& mixer) {
    int32_t oldest = -1;
    for (int32_t slot = 0; slot < maxVoices; ++slot)
        if (mixer.jobs[slot].pending &&
            (oldest < 0 || mixer.jobs[slot].sequence < mixer.jobs[oldest].sequence))
            oldest = slot;
    return oldest;
}

// The voice the job is for still exists and has nothing to play yet.
bool voiceWaits(const Mixer& mixer, int32_t slot, const LoadJob& job) {
    const Voice& voice = mixer.voices[slot];
    return voice.generation == job.generation && !voice.clip && !voice.stream &&
           (voice.state == ChannelState::Ready || voice.state == ChannelState::Playing);
}

void endWaitingVoice(Mixer& mixer, int32_t slot, const LoadJob& job) {
    if (voiceWaits(mixer, slot, job)) mixer.voices[slot].state = ChannelState::Ended;
}

void failJob(Mixer& mixer, int32_t slot, const LoadJob& job, const FileIdentity& file) {
    std::lock_guard<std::mutex> hold(mixer.lock);
    rememberFailedFile(mixer, file);
    endWaitingVoice(mixer, slot, job);
}

// Decodes into the ring until it is full, `limit` frames are written, or the
// sound ends.
void fillStream(SoundStream& stream, int64_t limit) {
    while (limit > 0 && stream.decoder) {
        int64_t written = stream.written.load(std::memory_order_relaxed);
        int64_t index = written & (streamRingFrames - 1);
        int64_t count = std::min({streamSpace(stream), streamRingFrames - index, limit});
        if (count <= 0) return;
        int64_t got = decodeOggFrames(*stream.decoder, stream.frame(written), count);
        if (got == 0) {
            stream.decoder.reset();  // the file and the decoder's memory go at once
            stream.finished.store(true, std::memory_order_release);
            return;
        }
        stream.written.store(written + got, std::memory_order_release);
        limit -= got;
    }
}

void shareWholeClip(Mixer& mixer, int32_t slot, const LoadJob& job, const FileIdentity& file,
                    OggDecoder& decoder) {
    std::unique_ptr<SoundClip> clip(new (std::nothrow) SoundClip);
    // A file that states a short length but holds more keeps its sharing
    // within bounds: what lies beyond twice the limit is not played.
    if (!clip || decodeWholeClip(decoder, *clip, 2 * maxSharedClipFrames) != 0) {
        failJob(mixer, slot, job, file);
        return;
    }
    std::lock_guard<std::mutex> hold(mixer.lock);
    if (!voiceWaits(mixer, slot, job)) return;  // the clip goes after the lock
    // Another copy may have been decoded meanwhile; it serves this one too.
    int32_t entry = findSharedClip(mixer, file);
    if (entry < 0) entry = placeClip(mixer, std::move(clip), true, file);
    attachClip(mixer, mixer.voices[slot], entry);
}

void startStream(Mixer& mixer, int32_t slot, const LoadJob& job, const FileIdentity& file,
                 OggDecoderPtr decoder) {
    std::shared_ptr<SoundStream> stream;
    try {
        stream = std::make_shared<SoundStream>();
    } catch (const std::bad_alloc&) {
        std::lock_guard<std::mutex> hold(mixer.lock);
        endWaitingVoice(mixer, slot, job);
        return;
    }
    stream->rate = oggRate(*decoder);
    stream->decoder = std::move(decoder);
    fillStream(*stream, startFrames);
    if (stream->written.load() == 0) {
        failJob(mixer, slot, job, file);
        return;
    }
    std::lock_guard<std::mutex> hold(mixer.lock);
    if (voiceWaits(mixer, slot, job)) mixer.voices[slot].stream = stream;
}

void loadForVoice(Mixer& mixer, int32_t slot, const LoadJob& job) {
    {
        std::lock_guard<std::mutex> hold(mixer.lock);
        if (!voiceWaits(mixer, slot, job)) return;
        if (isFailedFile(mixer, job.file)) {
            mixer.voices[slot].state = ChannelState::Ended;
            return;
        }
        int32_t entry = findSharedClip(mixer, job.file);
        if (entry >= 0) {
            attachClip(mixer, mixer.voices[slot], entry);
            return;
        }
        ++mixer.soundFilesOpened;
    }
    FileHandle handle = openSoundFile(job.path);
    // The file may have changed since the voice was created; what is
    // remembered about it is what was opened.
    FileIdentity file = job.file;
    identifyOpenFile(handle, file);
    OggDecoderPtr decoder = openOggFile(std::move(handle));
    if (!decoder) {
        failJob(mixer, slot, job, file);
        return;
    }
    int64_t stated = oggStatedFrames(*decoder);
    if (stated > 0 && stated <= maxSharedClipFrames)
        shareWholeClip(mixer, slot, job, file, *decoder);
    else
        startStream(mixer, slot, job, file, std::move(decoder));
}

std::chrono::milliseconds refillWait(int32_t fastestRate) {
    auto wait = std::chrono::milliseconds(streamRefillFrames * 1000 / std::max(fastestRate, 1));
    return std::max(wait, std::chrono::milliseconds(shortestRefillWait));
}

// What a pass keeps between rounds: the tables' leavings to free and the
// streams to top up, both outside the lock.
struct LoaderScratch {
    Doomed doomed;
    std::shared_ptr<SoundStream> refills[maxVoices];
};

struct LoaderPass {
    bool worked = false;      // did something; another pass may find more
    int32_t fastestRate = 0;  // of the streams playing, 0 for none
};

// One round of the loader's work with the lock held on entry and exit: the
// oldest waiting job if there is one, else the ended voices freed and the
// streams that have room topped up.
LoaderPass loaderPass(Mixer& mixer, std::unique_lock<std::mutex>& hold, LoaderScratch& scratch) {
    LoaderPass pass;
    int32_t slot = oldestJob(mixer);
    if (slot >= 0) {
        LoadJob job;
        LoadJob& queued = mixer.jobs[slot];
        job.generation = queued.generation;
        job.sequence = queued.sequence;
        job.file = queued.file;
        job.path.swap(queued.path);
        queued.pending = false;
        mixer.loaderBusy = true;
        hold.unlock();
        loadForVoice(mixer, slot, job);
        hold.lock();
        mixer.loaderBusy = false;
        pass.worked = true;
        return pass;
    }

    Doomed& doomed = scratch.doomed;
    reclaimLocked(mixer, doomed);
    int32_t count = 0;
    for (Voice& voice : mixer.voices) {
        if (!voice.stream) continue;
        pass.fastestRate = std::max(pass.fastestRate, voice.stream->rate);
        if (!voice.stream->finished.load(std::memory_order_relaxed) &&
            streamSpace(*voice.stream) >= streamRefillFrames)
            scratch.refills[count++] = voice.stream;
    }
    if (count > 0 || doomed.clipCount > 0 || doomed.streamCount > 0) {
        hold.unlock();
        doomed.clear();
        for (int32_t i = 0; i < count; ++i) {
            fillStream(*scratch.refills[i], streamRingFrames);
            scratch.refills[i].reset();
        }
        hold.lock();
        pass.worked = true;
    }
    return pass;
}

}  // namespace

void runSoundLoader(Mixer& mixer) {
    LoaderScratch scratch;
    std::unique_lock<std::mutex> hold(mixer.lock);
    auto hasWork = [&] {
        return mixer.loaderStopping || mixer.loaderNudged || oldestJob(mixer) >= 0;
    };
    while (!mixer.loaderStopping) {
        mixer.loaderNudged = false;
        LoaderPass pass = loaderPass(mixer, hold, scratch);
        if (pass.worked) continue;
        if (pass.fastestRate > 0)
            mixer.loaderWake.wait_for(hold, refillWait(pass.fastestRate), hasWork);
        else
            mixer.loaderWake.wait(hold, hasWork);
    }
}

void mixerRunLoaderWork(Mixer& mixer) {
    LoaderScratch scratch;
    std::unique_lock<std::mutex> hold(mixer.lock);
    while (loaderPass(mixer, hold, scratch).worked) {
    }
}

}  // namespace drusk
