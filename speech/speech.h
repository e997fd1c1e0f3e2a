// Speech: what the game shows, said aloud through the desktop's own speech
// service, so the player's voice, language and rate apply. The game hands
// plain UTF-8 text; a thread of the speech layer does the talking, so a
// slow, missing or hung service never holds up a frame, the start or the
// end of the game. Only this layer includes the speech libraries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/keyboard.h"

namespace drusk {

// How speech starts: as the player asked, or as the desktop's screen reader
// is (on while one runs).
enum class SpeechStart : uint8_t { Off, On, Desktop };

// DRUSK_SPEECH's value: "on" or "off"; anything else (or none) leaves it to
// the desktop.
SpeechStart speechStartFromSetting(const char* value);

// The keys speech takes for itself.
inline constexpr KeyCode speechRepeatKey = extendedKey(0x3C);    // F2
inline constexpr KeyCode speechDescribeKey = extendedKey(0x3D);  // F3
inline constexpr KeyCode speechToggleKey = extendedKey(0x3F);    // F5

// What the game says about one scene as it is drawn.
struct SpokenScene {
    // Said at once, cutting off what was being said; empty says nothing.
    std::string now;
    // A text file whose paragraph is said after `now` (a view's
    // description); empty or missing adds nothing. It is read by the
    // speech thread, never by the game's.
    std::string nowFile;
    // What F2 says again from now on.
    std::string message;
    // What F3 says from now on: where the player is and what is around,
    // followed by placeFile's paragraph.
    std::string place;
    std::string placeFile;
};

// The words of a file named in a scene (a view's description), read on the
// speech thread; "" when there are none. The game owns their format.
using SpokenFileReader = std::string (*)(const std::string& path);

// Starts the speech thread (its service is opened there). Without a thread
// speech stays silent; the game plays the same either way.
void startSpeech(SpeechStart start, SpokenFileReader readFile);

// Hands a scene to the speech thread; waits for nothing but a short lock.
void speakScene(SpokenScene scene);

// The key filter's half (setKeyFilter): true for a key speech takes, which
// then never reaches the game. F5 always; F2 and F3 while speech is on.
bool takeSpeechKey(KeyCode code);

// Whether speech is on now.
bool speechOn();

// Ends speech: the service is closed if it answers within a short bound,
// else left to its thread, which goes with the process.
void stopSpeech();

}  // namespace drusk
