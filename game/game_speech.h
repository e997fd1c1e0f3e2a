// The game's speech: the words of each scene (spoken_words.h) handed to the
// speech layer as the frames tell their news, and speech's own keys taken
// where keys enter the queue.
#pragma once

#include <string>

#include "game/game_data.h"
#include "game/spoken_words.h"

namespace drusk {

struct GameSpeech {
    const GameData* data = nullptr;
    std::string castleName;
    SpokenMemory memory;
};

// The castle's name as a player knows it: the name of its folder.
std::string castleNameFromRoot(const std::string& root);

// "img/R_C_F.txt" under the castle: a view's description beside its picture.
std::string viewDescriptionPath(int32_t column, int32_t row, Facing facing);

// Starts speech as DRUSK_SPEECH or the desktop says, listens to the news of
// every scene and takes speech's keys from the key queue's way in.
void startGameSpeech(GameSpeech& speech, const GameData& data);

// The news listener (addNewsListener); context is the GameSpeech.
void speakNews(const PlayerNews& news, void* context);

}  // namespace drusk
