// A build without the speech service's headers: speech never starts, and
// the player is told why when they ask for it.
#include "speech/speech_output.h"

namespace drusk {

bool openSpeechOutput(std::string& reason) {
    reason = "this build of drusk has no speech";
    return false;
}

void speakOnOutput(const std::string&) {}

void cancelSpeechOutput() {}

void closeSpeechOutput() {}

bool desktopScreenReaderOn() {
    return false;
}

}  // namespace drusk
