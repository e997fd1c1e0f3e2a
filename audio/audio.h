// The sound layer: looping tracker music and OGG event sounds on the default
// output device. Every call is made from the game thread; sound plays in the
// background. Without an output device every call quietly does nothing, and
// nothing here ever prints.
#pragma once

#include <cstdint>
#include <string>

namespace drusk {

using AudioHandle = uint32_t;
inline constexpr AudioHandle noAudio = 0;

// Starts opening the default output device for 44100 Hz stereo, or whatever
// it offers instead, and returns at once: the device opens in the
// background, however long the sound server takes, and no call below waits
// for it. Without a thread to open it on, the game is silent.
void initAudio();

// Waits until the device initAudio opens is playing or known to be missing.
// For tests and benchmarks; the game never waits for the device.
void awaitAudioStart();

// The module at `path`, ready to loop endlessly once played. While the
// device is still opening, the module is read in the background after it.
// noAudio when there is no device, or the file is missing or holds no
// module once that is known.
AudioHandle loadMusic(const std::string& path);

// The Ogg Vorbis sound at `path`, ready to play once and free itself when it
// ends. Returns at once: the file is decoded on the sound layer's own thread,
// and the sound is heard as soon as its first part is ready; a file that
// turns out not to be a sound plays nothing. noAudio when the file is
// missing, or failed before and has not changed since, or the device is not
// open (yet).
AudioHandle createSoundStream(const std::string& path);

// Starts the music or sound and returns at once. A channel that is already
// playing goes on undisturbed; noAudio and ended sounds are ignored. Asked
// while the device is still opening, it plays once the device is open.
void playChannel(AudioHandle handle);

// Stops the music and every sound, closes the device and frees everything.
// A device still opening after a second is left to finish in the
// background, and closed there.
void freeAudio();

}  // namespace drusk
