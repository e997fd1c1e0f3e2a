// The mixer's table keeping, shared by the game side and the loader thread;
// every function here expects `Mixer::lock` to be held.
#pragma once

#include <memory>

#include "audio/mixer.h"

namespace drusk {

// What an operation took out of the tables, freed once the lock is released.
struct Doomed {
    std::unique_ptr<SoundClip> clips[maxVoices];
    std::shared_ptr<SoundStream> streams[maxVoices];
    int32_t clipCount = 0;
    int32_t streamCount = 0;
    void clear();
};

void releaseVoice(Mixer& mixer, int32_t slot, Doomed& doomed);
void reclaimLocked(Mixer& mixer, Doomed& doomed);
int32_t findSharedClip(const Mixer& mixer, const FileIdentity& file);
// A free entry for a new clip; every entry in use has a voice of its own,
// and a voice is taken first, so there always is one.
int32_t placeClip(Mixer& mixer, std::unique_ptr<SoundClip> clip, bool shared,
                  const FileIdentity& file);
void attachClip(Mixer& mixer, Voice& voice, int32_t entry);
bool isFailedFile(const Mixer& mixer, const FileIdentity& file);
void rememberFailedFile(Mixer& mixer, const FileIdentity& file);

// The loader thread's body (sound_loader.cpp).
void runSoundLoader(Mixer& mixer);

}  // namespace drusk
