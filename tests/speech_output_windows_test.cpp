// The system's voice as the speech thread uses it, under Windows (and Wine,
// whose voice may answer that it cannot speak): it opens, takes text to
// say, is silenced and closed, and none of it waits for the speaking.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "speech/speech_output.h"

namespace drusk {
namespace {

TEST(SpeechOutputWindows, TheSystemVoiceSpeaksWithoutHoldingTheCaller) {
    // On a thread of its own, as the speech thread: the voice lives in its
    // apartment.
    std::string reason;
    bool opened = false;
    std::thread speaker([&] {
        opened = openSpeechOutput(reason);
        if (!opened) return;
        speakOnOutput("A bare stone hall, lit by torches.");
        cancelSpeechOutput();
        speakOnOutput("Speech off.");
        closeSpeechOutput();
    });
    speaker.join();
    EXPECT_TRUE(opened) << reason;
    // Asked without a screen reader running, as on a test machine.
    EXPECT_FALSE(desktopScreenReaderOn());
}

}  // namespace
}  // namespace drusk
