#include "game/play.h"

#include <string>

#include "game/event_rules.h"
#include "game/frame.h"
#include "game/movement.h"
#include "screen/bitmap.h"
#include "screen/keyboard.h"
#include "screen/picture_loads.h"
#include "screen/player_news.h"
#include "screen/screen.h"
#include "textin/program.h"
#include "textin/stop_request.h"

namespace drusk {

namespace {

const KeyString escapeKey = keyStringFromCode(escapeKeyCode);
const KeyString quitKey = keyStringFromCode(quitKeyCode);

}  // namespace

bool startGame(Game& game) {
    openGameFile(game.reader);
    if (openScreen(gameScreenWidth, gameScreenHeight, screenDepth, gameScreenPages,
                   fullScreen | alphaPrimitives, anyRefreshRate) != 0)
        return false;
    setMouse(mouseStays, mouseStays, mouseHidden, mouseUnchanged);
    initAudio();
    game.music = loadMusic(assetRoot() + "/sfx/castletheme.mo3");
    game.gameOver =
        queuePictureLoad(assetRoot() + "/img/gameover.bmp", gameScreenWidth, gameScreenHeight);
    serveStopRequest();  // before the longest part; the reading and the decoding serve it too
    // Every view is checked and queued here, in the file's order, and a
    // missing one ends the program here; the decoding goes on while the
    // title shows, and the first frame waits for what is left of it.
    loadGameData(game.reader, game.data, loadViewPictures, &game.views);
    playChannel(game.music);
    return true;
}

void showTitle() {
    loadBitmap(assetRoot() + "/img/titlecard.bmp", nullptr);
    tellNews(PlayerNews{});
}

PassEnd playPass(Game& game, PlayerState& player, uint8_t& redrawPending) {
    KeyString key = pollKey();
    PlayerState before = player;
    if (applyMoveKey(game.data.map, player, key)) redrawPending = 1;
    if (redrawPending) {
        // Only what this frame can draw: the view, and the game-over
        // picture a fatal event puts over it.
        waitForPicture(viewPicture(game.views, player.column, player.row, player.facing));
        waitForPicture(game.gameOver);
        FrameInputs inputs{&game.data, &game.views, game.gameOver, player,
                           moveMade(before, player, key)};
        if (composeFrame(inputs, key, redrawPending) == FrameResult::Fatal) return PassEnd::Restart;
    }
    sleepMs(10);
    return key == escapeKey || key == quitKey ? PassEnd::Quit : PassEnd::Going;
}

void wakeGameThread() {
    wakeKeyWaiters();
    wakePictureLoadWaiter();
}

}  // namespace drusk
