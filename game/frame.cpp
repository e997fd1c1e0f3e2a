/*
 * Draws one frame of play under a screen lock: the view picture for the player's cell and facing,
 * a minimap, a dark text panel, and then the first matching event's message and sound or else the
 * welcome line. A message is cut to what the screen's clip rectangle can show before any of it is
 * drawn. Once the screen is unlocked, the frame's news goes to the news listeners. A fatal event
 * instead lays the game-over picture over the frame, unlocks early and waits for a key.
 */
#include "game/frame.h"

#include "audio/audio.h"
#include "game/event_rules.h"
#include "screen/draw.h"
#include "screen/font.h"
#include "screen/image.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "textin/program.h"

namespace drusk {

namespace {

constexpr Colour noRoomColour = 0x80000000;
constexpr Colour roomColour = 0x800000FF;
constexpr Colour playerColour = 0x8CFFFF00;
constexpr Colour panelColour = 0xC8000000;
constexpr Colour textColour = 0xFFFFFFFF;
constexpr int textLeft = 5;
constexpr int textTop = 405;
constexpr int lineHeight = glyphHeight;

void drawMinimap(const RoomMap& map, const PlayerState& player) {
    for (int row = 0; row < mapRows; ++row) {
        for (int column = 0; column < mapColumns; ++column) {
            Colour colour = noRoomColour;
            if (map.cells[row][column] != 0) colour = roomColour;
            if (column == player.column && row == player.row) colour = playerColour;
            // Cells sit on a 10-pixel grid offset 5 from the corner. For example, column 2, row 1
            // fills from (25, 15) to (33, 23), leaving gaps between boxes.
            fillBox(column * 10 + 5, row * 10 + 5, column * 10 + 13, row * 10 + 13, colour);
        }
    }
}

// How much of a message the screen can show: the lines that begin above its
// bottom edge, and of each the characters whose cell begins left of its
// right edge. Drawing stops there, so a message costs what can be seen of
// it, however long it is.
struct MessageWindow {
    int64_t lines = 0;
    size_t characters = 0;
};

MessageWindow messageWindow() {
    MessageWindow window;
    Screen* screen = currentScreen();
    // With no screen, the window stays at zero lines and zero characters, so drawMessage draws
    // nothing.
    if (!screen) return window;
    ClipRect clip = clipRect(*screen);
    int64_t below = int64_t{clip.top} + clip.height;
    int64_t beyond = int64_t{clip.left} + clip.width;
    // Rounding up counts a line that begins above the bottom edge even when it is cut off. For
    // example, with 8-pixel lines and a clip ending at y 480, (480 - 405 + 7) / 8 = 10 lines. The
    // int64_t sums keep top + height from overflowing int.
    if (below > textTop) window.lines = (below - textTop + lineHeight - 1) / lineHeight;
    if (beyond > textLeft)
        window.characters = static_cast<size_t>((beyond - textLeft + glyphWidth - 1) / glyphWidth);
    return window;
}

void drawMessage(const std::string& text) {
    MessageWindow window = messageWindow();
    MessageLineWalk walk{text};
    std::string_view line;
    // The window test comes first, so once the window is full nextMessageLine is not called again
    // and the rest of the message is never walked.
    for (int64_t i = 0; i < window.lines && nextMessageLine(walk, line); ++i) {
        // substr clamps to the line's length, so a short line is drawn whole.
        std::string shown(line.substr(0, window.characters));
        drawText(textLeft, static_cast<float>(textTop + i * lineHeight), shown, textColour);
    }
}

}  // namespace

void tellFrameNews(const FrameInputs& inputs, NewsScene scene, std::string_view message,
                   bool messageFromEvent) {
    PlayerNews news;
    news.scene = scene;
    news.move = inputs.move;
    news.column = inputs.player.column;
    news.row = inputs.player.row;
    news.facing = inputs.player.facing;
    news.message = message;
    news.messageFromEvent = messageFromEvent;
    listEventKeys(inputs.data->events, inputs.player, news);
    tellNews(news);
}

ScanResult scanEvents(const FrameInputs& inputs, const std::string& key) {
    int slot = findEvent(inputs.data->events, inputs.player, key);
    if (slot == noEvent) return ScanResult::NothingShown;
    const GameEvent& event = inputs.data->events.slots[slot];

    drawMessage(event.text);

    std::string sound = eventSoundName(event);
    if (!sound.empty()) playChannel(createSoundStream(assetRoot() + "/sfx/" + sound + ".ogg"));

    // A non-fatal event tells its news while the frame is still locked. composeFrame unlocks
    // afterwards.
    if (!event.fatal) {
        tellFrameNews(inputs, NewsScene::Playing, event.text, true);
        return ScanResult::Shown;
    }
    // Here the screen is unlocked inside scanEvents, and the news goes out before waitKey blocks.
    // composeFrame must therefore return on Fatal without unlocking again.
    putImage(0, 0, inputs.gameOver, Transparent);
    unlockScreen(-1, -1);
    tellFrameNews(inputs, NewsScene::GameOver, event.text, true);
    waitKey();
    return ScanResult::Fatal;
}

FrameResult composeFrame(const FrameInputs& inputs, const std::string& key,
                         uint8_t& redrawPending) {
    const PlayerState& player = inputs.player;
    lockScreen();
    putImage(0, 0, viewPicture(*inputs.views, player.column, player.row, player.facing), Copy);
    drawMinimap(inputs.data->map, player);
    fillBox(0, 400, 639, 479, panelColour);
    ScanResult scan = scanEvents(inputs, key);
    // The fatal path has already unlocked and waited for a key. redrawPending is left as it was.
    if (scan == ScanResult::Fatal) return FrameResult::Fatal;
    if (scan == ScanResult::NothingShown) drawText(textLeft, textTop, welcomeLine, textColour);
    redrawPending = 0;
    unlockScreen(-1, -1);
    // Only the welcome case tells its news here, after unlocking. An event frame told its own news
    // inside scanEvents.
    if (scan == ScanResult::NothingShown)
        tellFrameNews(inputs, NewsScene::Playing, welcomeLine, false);
    return FrameResult::Complete;
}

}  // namespace drusk
