#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "check/preview.h"
#include "game/event_rules.h"
#include "game/frame.h"
#include "screen/bitmap.h"
#include "screen/screen.h"
#include "tools/png_writer.h"

namespace drusk::check {

namespace {

const KeyString stepForwardKey = "\xFFH";

// Keys a player may press on arrival, tried in order for a "_" slot.
std::vector<KeyString> arrivalKeys() {
    std::vector<KeyString> keys = {stepForwardKey, "\xFFK", "\xFFM", "\xFFP", " "};
    for (char c = 'a'; c <= 'z'; ++c)
        keys.push_back(std::string(1, c));
    for (char c = '0'; c <= '9'; ++c)
        keys.push_back(std::string(1, c));
    return keys;
}

void clearDrawingPage() {
    Screen& screen = *currentScreen();
    for (int32_t y = 0; y < screen.height; ++y) {
        uint32_t* row = screenRow(screen, screen.drawingPage, y);
        std::fill(row, row + screen.width, screen.defaultBackground);
    }
}

void dropWaitingKeys() {
    while (!pollKey().empty()) {
    }
}

}  // namespace

KeyString previewKey(const EventTable& events, int slot) {
    const GameEvent& e = events.slots[slot];
    if (e.key != "_") return e.key;
    PlayerState player{e.column, e.row, e.facing};
    for (const KeyString& key : arrivalKeys())
        if (findEvent(events, player, key) == slot) return key;
    return stepForwardKey;
}

void composeEventFrame(const LoadedCastle& castle, int slot) {
    const GameEvent& e = castle.data.events.slots[slot];
    // Play begins on the title picture, which shows through wherever the
    // frame draws no view.
    clearDrawingPage();
    loadBitmap(castle.dir + "/" + titleName, nullptr);
    FrameInputs inputs{&castle.data, &castle.views, castle.gameOver.get(),
                       PlayerState{e.column, e.row, e.facing}};
    // A fatal event waits for the key that leaves the game-over picture.
    dropWaitingKeys();
    pushKey(' ');
    uint8_t redrawPending = 1;
    composeFrame(inputs, previewKey(castle.data.events, slot), redrawPending);
    dropWaitingKeys();
}

std::vector<uint32_t> drawingPagePixels() {
    Screen& screen = *currentScreen();
    std::vector<uint32_t> pixels(static_cast<size_t>(screen.width) * screen.height);
    for (int32_t y = 0; y < screen.height; ++y) {
        const uint32_t* row = screenRow(screen, screen.drawingPage, y);
        std::copy(row, row + screen.width, pixels.begin() + static_cast<size_t>(y) * screen.width);
    }
    return pixels;
}

std::string eventFrameName(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, "event-%02d.png", slot);
    return name;
}

std::string writePreview(const LoadedCastle& castle, const Findings& findings,
                         const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (!std::filesystem::is_directory(dir, error)) return dir + ": cannot make this directory";
    for (int slot = 0; slot < castle.record.storedRecords; ++slot) {
        composeEventFrame(castle, slot);
        std::string path = dir + "/" + eventFrameName(slot);
        if (!writePng(path, viewWidth, viewHeight, drawingPagePixels()))
            return path + ": cannot be written";
    }
    MapPicture map = drawMapPicture(castle, findings);
    std::string mapPath = dir + "/map.png";
    if (!writePng(mapPath, map.width, map.height, map.pixels))
        return mapPath + ": cannot be written";
    std::string page = indexPage(castle, findings);
    std::string pagePath = dir + "/index.html";
    FILE* out = std::fopen(pagePath.c_str(), "wb");
    bool written = out && std::fwrite(page.data(), 1, page.size(), out) == page.size();
    if (out && std::fclose(out) != 0) written = false;
    if (!written) return pagePath + ": cannot be written";
    return "";
}

}  // namespace drusk::check
