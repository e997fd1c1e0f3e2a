// The game's main routine: start-up, the title, the play loop, the restart
// after a fatal event, and the end.
#include <cstdio>
#include <string>

#include "audio/audio.h"
#include "game/game_speech.h"
#include "game/play.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "textin/program.h"
#include "textin/stop_request.h"

namespace drusk {

namespace {

// Without a display no key can ever arrive, so the title would wait for
// ever; say why instead and fail.
[[noreturn]] void noDisplay() {
    std::string tried = triedScreenBackends();
    if (tried.empty()) tried = "none";
    std::string message = "drusk: no display could be opened (tried: " + tried +
                          "). Set DRUSK_SCREEN=null to run without one.\n";
    std::fputs(message.c_str(), stderr);
    endProgram(exitFatal);
}

// Plays from the title until an exit key; a fatal event starts over.
void play(Game& game) {
    for (;;) {
        PlayerState player = game.data.start;
        showTitle();
        waitKey();
        uint8_t redrawPending = 1;
        PassEnd end = PassEnd::Going;
        while (end == PassEnd::Going) {
            // Until a key comes, a pass would only poll and sleep.
            if (!redrawPending) waitUntilKeyQueued();
            end = playPass(game, player, redrawPending);
        }
        if (end == PassEnd::Quit) return;
    }
}

// Every way out after start-up: the exit keys, a stop signal, the display
// going away.
[[noreturn]] void shutDown(int status) {
    stopSpeech();
    freeAudio();
    endProgram(status);
}

}  // namespace

}  // namespace drusk

int main() {
    using namespace drusk;
    catchStopSignals();
    setStopAction(shutDown);
    setStopWake(wakeGameThread);
    static Game game;
    if (!startGame(game)) noDisplay();
    // Speech after the castle is read: its words come from the map.
    static GameSpeech speech;
    startGameSpeech(speech, game.data);
    play(game);
    shutDown(exitNormal);
}
