// The speech layer's platform half: the desktop's speech service on Linux,
// the system's voice on Windows, the browser's speech synthesis on a page.
// One file per platform implements it; speech.cpp calls it from the speech
// thread only (from the game thread where there are no threads of our own).
#pragma once

#include <string>

namespace drusk {

// Opens the service; false with a short reason for the player when it
// cannot. May block as long as the service takes to answer.
bool openSpeechOutput(std::string& reason);

// Says the text (UTF-8), after whatever is being said unless cancelled first.
void speakOnOutput(const std::string& text);

// Silences what is being said and what waits to be.
void cancelSpeechOutput();

// Closes the service opened by openSpeechOutput.
void closeSpeechOutput();

// Whether the desktop's screen reader is on, asked once at the start.
bool desktopScreenReaderOn();

}  // namespace drusk
