// The game as its main routine runs it: start-up in its fixed order, the
// title, and the play loop's passes. The browser test composes its
// reference frames with these very functions, one key at a time, so the
// frames it compares with are the program's own.
#pragma once

#include <cstdint>

#include "audio/audio.h"
#include "game/game_data.h"
#include "game/view_pictures.h"
#include "screen/image.h"
#include "textin/field_reader.h"

namespace drusk {

struct Game {
    FieldReader reader;
    GameData data;
    ViewImageTable views;
    Image* gameOver = nullptr;
    AudioHandle music = noAudio;
};

// Every data path is built on assetRoot as it is needed, starting with the
// game file's. False, with nothing after the screen started, when no screen
// could be opened. Returns with every view picture checked and queued; they
// decode in the background until the first frame needs them.
bool startGame(Game& game);

// Shows the title picture; the caller then waits for its key.
void showTitle();

enum class PassEnd : uint8_t {
    Going,    // play on
    Restart,  // a fatal event: back to the title
    Quit,     // an exit key
};

// One pass of the play loop: takes the waiting key, if any, moves, draws
// the frame when something changed, and pauses briefly. redrawPending says
// whether the next pass must draw even without a key; it starts at 1 after
// the title.
PassEnd playPass(Game& game, PlayerState& player, uint8_t& redrawPending);

// The stop request's wake (setStopWake): a request finds the game thread
// waiting for a key or for the pictures to load.
void wakeGameThread();

}  // namespace drusk
