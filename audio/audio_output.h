// The SDL output device that plays a Mixer, and the housekeeping thread that
// frees ended sounds and brings the device back when it goes away.
#pragma once

#include <cstdint>

#include "audio/sample_format.h"

namespace drusk {

struct Mixer;

// Settings SDL must see before its audio starts; on the thread that owns
// SDL's other settings, before openAudioOutput.
void prepareAudioOutput();
// Opens the default output device and starts rendering `mixer` to it; false
// when there is no device. Either way closeAudioOutput undoes it: without a
// device, SDL's audio shut-down can take a tenth of a second, which the
// caller may spend elsewhere.
bool openAudioOutput(Mixer& mixer);
// Frees what SDL keeps for the calling thread (its error text); for threads
// of the sound layer that called into SDL, before they end.
void releaseAudioThreadState();
// Something is to be played: a device closed while all was silent opens
// again. Returns at once; the device opens on the sound layer's thread.
void audioOutputWanted();
// Stops rendering and closes the device; `mixer` is no longer touched.
void closeAudioOutput();

struct AudioOutputState {
    bool open = false;           // between openAudioOutput and closeAudioOutput
    bool playing = false;        // a device is open right now (not while parked or lost)
    int32_t deviceOpens = 0;     // devices opened since openAudioOutput, reopens included
    int32_t driverRestarts = 0;  // times the audio driver was restarted to find a device
    OutputFormat format;         // of the device open now, or last open
    int32_t bufferFrames = 0;    // frames the device takes at a time, of the same device
};
AudioOutputState audioOutputState();

}  // namespace drusk
