// The frames the desktop program composes for a castle and a row of keys,
// with the program's own start-up, title and play-loop passes (game/play.h,
// which game/main.cpp runs) on the null screen.
#include "helper_frames.h"

#include <cstdlib>
#include <fstream>

#include "game/play.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "tests/support/game_screen.h"
#include "textin/program.h"

namespace drusk {

std::string framesDir;
std::vector<Frame> composedFrames;

namespace {

constexpr int rgbaBytes = 4;
constexpr uint32_t rgbMask = 0x00FFFFFF;

Frame shownFrame() {
    Frame pixels;
    const Screen* screen = currentScreen();
    if (!screen) return pixels;
    pixels.reserve(static_cast<size_t>(screen->width) * screen->height);
    for (int32_t y = 0; y < screen->height; ++y) {
        const uint32_t* row = screenRow(*screen, screen->shownPage, y);
        for (int32_t x = 0; x < screen->width; ++x)
            pixels.push_back(row[x] & rgbMask);
    }
    return pixels;
}

void writeScreen(const std::string& name) {
    if (!currentScreen()) return;
    Frame pixels = shownFrame();
    writeFrame(name, pixels);
    composedFrames.push_back(std::move(pixels));
}

// Runs before the screen closes, so a fatal message is still on it.
void writeFinalScreen() {
    if (currentScreen()) writeFrame("final", shownFrame());
}

KeyCode keyFromName(const std::string& name) {
    if (name == "up") return extendedKey(0x48);
    if (name == "down") return extendedKey(0x50);
    if (name == "left") return extendedKey(0x4B);
    if (name == "right") return extendedKey(0x4D);
    return name.size() == 1 ? static_cast<KeyCode>(name[0]) : noKey;
}

}  // namespace

// Red, green, blue and alpha bytes, as a canvas reads back.
void writeFrame(const std::string& name, const Frame& pixels) {
    std::string bytes;
    bytes.reserve(pixels.size() * rgbaBytes);
    for (uint32_t pixel : pixels) {
        bytes.push_back(static_cast<char>(pixel >> 16 & 0xFF));
        bytes.push_back(static_cast<char>(pixel >> 8 & 0xFF));
        bytes.push_back(static_cast<char>(pixel & 0xFF));
        bytes.push_back(static_cast<char>(0xFF));
    }
    std::ofstream(framesDir + "/" + name + ".rgba", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The program's start-up and play loop, with the keys given one at a time
// as a player types them: each after the game has dealt with the one before.
// The title's key is taken by waitKey as main takes it, and a fatal event
// goes back to the title as there.
int composeFrames(const std::vector<std::string>& keys) {
    setenv("DRUSK_SCREEN", "null", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    static Game game;
    if (!startGame(game)) return 1;
    PlayerState player = game.data.start;
    showTitle();
    writeScreen("0");
    bool atTitle = true;
    uint8_t redrawPending = 1;
    for (size_t i = 0; i < keys.size(); ++i) {
        pushKey(keyFromName(keys[i]));
        if (atTitle) {
            waitKey();
            atTitle = false;
            redrawPending = 1;
        }
        // The first pass after the title draws without a key; the key the
        // player types next is taken by the pass after it.
        PassEnd end = playPass(game, player, redrawPending);
        while (end == PassEnd::Going && redrawPending)
            end = playPass(game, player, redrawPending);
        if (end == PassEnd::Restart) {
            player = game.data.start;
            showTitle();
            atTitle = true;
        }
        writeScreen(std::to_string(i + 1));
        if (end == PassEnd::Quit) break;
    }
    closeScreen();
    return 0;
}

int composeFrameAt(int32_t column, int32_t row, int32_t facing, const std::string& key) {
    setenv("DRUSK_SCREEN", "null", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    static Game game;
    if (!startGame(game)) return 1;
    PlayerState player{column, row, facing};
    // The key the frame is composed with, then one for the wait a fatal
    // event makes, which would otherwise never end.
    pushKey(keyFromName(key));
    pushKey(keyFromName(" "));
    uint8_t redrawPending = 0;
    const PassEnd end = playPass(game, player, redrawPending);
    writeFrame("frame", shownFrame());
    closeScreen();
    return end == PassEnd::Quit ? 1 : 0;
}

int composeMessage(const std::string& text) {
    if (openGameMemoryScreen() != 0) return 1;
    printLine(text);
    writeFinalScreen();
    closeScreen();
    return 0;
}

}  // namespace drusk
