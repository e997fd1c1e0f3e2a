// The platform of the castle editor's core in the page. It draws every frame
// on the screen in memory and gives the pixels to the page, plays no sound
// (the page plays the castle's sounds itself), and never hands control to
// the page in the middle of a call, so the game's waits have nothing to
// wait for: the only one a preview meets is the pause after the key that
// leaves a fatal event's game-over picture, and that key is already there.
#include <unistd.h>

#include "audio/audio_output.h"
#include "screen/platform_pause.h"
#include "screen/screen_backend.h"

namespace drusk {

namespace {

// The game finds its files beside its own program, which it knows from
// /proc/self/exe; the page's castle is /castle, so the program stands there
// (the event sounds' paths are built on it, as the game builds them).
struct ProgramInCastle {
    ProgramInCastle() { ::symlink("/castle/drusk-edit-core", "/proc/self/exe"); }
};
const ProgramInCastle programInCastle;

}  // namespace

// The screen in memory alone: openMemoryScreen needs no back end.
ScreenBackendList platformScreenBackends() {
    return {};
}

void platformPause(int32_t) {}

void prepareAudioOutput() {}

// No device: the sound layer goes on silent, as on a machine without one.
bool openAudioOutput(Mixer&) {
    return false;
}

void releaseAudioThreadState() {}

void audioOutputWanted() {}

void closeAudioOutput() {}

AudioOutputState audioOutputState() {
    return {};
}

}  // namespace drusk
