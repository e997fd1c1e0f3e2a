/*
 * Builds the preview of a castle on the in-memory screen that the current screen points to. For
 * each stored event slot, it draws the frame the game would show onto the drawing page and copies
 * those pixels into a PNG file. It then writes a map picture and an index page beside the frames.
 * Every frame goes through composeFrameAt, which clears the page, loads the title picture, drains
 * the key queue, queues a space, composes the frame and drains the queue again. An event that
 * never fires and stands in no room gets a placeholder instead, whose text comes from the findings
 * already gathered.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check/castle_platform.h"
#include "check/checks.h"
#include "check/preview.h"
#include "formats/png_writer.h"
#include "formats/write_file.h"
#include "game/event_rules.h"
#include "game/frame.h"
#include "screen/bitmap.h"
#include "screen/draw.h"
#include "screen/screen.h"

namespace drusk::check {

namespace {

// An extended key, marked by the 0xFF prefix. It is tried first for a "_" slot, and it is the
// fallback when no tried key reaches that slot.
const KeyString stepForwardKey = "\xFFH";

// Keys a player may press on arrival, tried in order for a "_" slot.
std::vector<KeyString> arrivalKeys() {
    // The order matters because previewKey keeps the first key that reaches the slot. There are 41
    // keys in all: four extended keys, space, a to z, and 0 to 9.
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

// pollKey returns an empty string once nothing is queued, so this loop empties the queue.
void dropWaitingKeys() {
    while (!pollKey().empty()) {
    }
}

}  // namespace

// A key other than "_" is returned as written, empty keys included. For "_", each arrival key is
// tried at the event's own cell and facing, and the first one that findEvent maps to this slot is
// kept. For example, if an earlier slot at the same place takes "\xFFH", that key yields the
// earlier slot, so "\xFFK" is tried next.
KeyString previewKey(const EventTable& events, int slot) {
    const GameEvent& e = events.slots[slot];
    if (e.key != "_") return e.key;
    PlayerState player{e.column, e.row, e.facing};
    for (const KeyString& key : arrivalKeys())
        if (findEvent(events, player, key) == slot) return key;
    return stepForwardKey;
}

// Only findings on the game file at this slot's record line are looked at. The text of the first
// finding, in findings order, that carries one of the listed codes is returned, or "" when none
// does.
std::string neverFiresReason(const LoadedCastle& castle, const Findings& findings, int slot) {
    static const char* const neverFires[] = {"event-cell-no-room", "key-never-matches",
                                             "empty-key-never-fires", "event-shadowed",
                                             "event-unreachable"};
    int64_t line = castle.record.eventLine[slot];
    for (const Finding& f : findings.list) {
        if (f.file != gameFileName || f.line != line) continue;
        for (const char* code : neverFires)
            if (f.code == code) return f.text;
    }
    return "";
}

namespace {

constexpr Colour placeholderBackground = 0xFF202020;
constexpr Colour placeholderText = 0xFFFF6060;
constexpr Colour placeholderReason = 0xFFD0D0D0;
constexpr int glyphSize = 8;
constexpr size_t placeholderColumns = 76;

// Words of `text` in lines of at most `width` bytes.
std::vector<std::string> wrapped(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t from = 0;
    while (from < text.size()) {
        size_t space = text.find(' ', from);
        std::string word =
            text.substr(from, space == std::string::npos ? std::string::npos : space - from);
        from = space == std::string::npos ? text.size() : space + 1;
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// In place of a frame the player never sees.
void drawNeverFires(const std::string& reason) {
    clearDrawingPage();
    fillBox(0, 0, viewWidth - 1, viewHeight - 1, placeholderBackground);
    drawText(2 * glyphSize, 2 * glyphSize, "This event never fires.", placeholderText);
    float y = 4 * glyphSize;
    for (const std::string& line : wrapped(reason, placeholderColumns)) {
        drawText(2 * glyphSize, y, line, placeholderReason);
        y += 1.5f * glyphSize;
    }
}

}  // namespace

// The start cell counts as a place by column and row alone, whatever the facing.
bool eventStandsNowhere(const LoadedCastle& castle, int slot) {
    const GameEvent& e = castle.data.events.slots[slot];
    return !isRoomCell(castle.data.map, e.column, e.row) &&
           !(e.column == castle.data.start.column && e.row == castle.data.start.row);
}

// Both conditions are needed for the placeholder. An event that never fires for another reason,
// such as a bad key or being shadowed, is still drawn as the game would draw it at its cell.
void composeEventFrame(const LoadedCastle& castle, const Findings& findings, int slot) {
    const GameEvent& e = castle.data.events.slots[slot];
    // The game never draws the frame of an event in no room: what it would
    // draw there is the title, which the player never sees with it.
    std::string reason = neverFiresReason(castle, findings, slot);
    if (!reason.empty() && eventStandsNowhere(castle, slot)) {
        drawNeverFires(reason);
        return;
    }
    composeFrameAt(castle, PlayerState{e.column, e.row, e.facing},
                   previewKey(castle.data.events, slot));
}

// The steps must run in this order. The title goes down first so it shows through. The queue is
// drained so that no stray key reaches composeFrame. The queued space answers a fatal event's
// wait. The final drain keeps any leftover space from reaching the next frame.
void composeFrameAt(const LoadedCastle& castle, const PlayerState& player, const KeyString& key) {
    // Play begins on the title picture, which shows through wherever the
    // frame draws no view.
    clearDrawingPage();
    loadBitmap(castle.dir + "/" + titleName, nullptr);
    FrameInputs inputs{&castle.data, &castle.views, castle.gameOver.get(), player};
    // A fatal event waits for the key that leaves the game-over picture.
    dropWaitingKeys();
    pushKey(' ');
    uint8_t redrawPending = 1;
    composeFrame(inputs, key, redrawPending);
    dropWaitingKeys();
}

// Copies the drawing page one row at a time into a row-major buffer of width times height pixels.
// The size_t cast is done before multiplying, so the product is not computed in int.
std::vector<uint32_t> drawingPagePixels() {
    Screen& screen = *currentScreen();
    std::vector<uint32_t> pixels(static_cast<size_t>(screen.width) * screen.height);
    for (int32_t y = 0; y < screen.height; ++y) {
        const uint32_t* row = screenRow(screen, screen.drawingPage, y);
        std::copy(row, row + screen.width, pixels.begin() + static_cast<size_t>(y) * screen.width);
    }
    return pixels;
}

// The slot is zero-padded to two digits, so slot 7 becomes "event-07.png".
std::string eventFrameName(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, "event-%02d.png", slot);
    return name;
}

// If the directory cannot be made, that one message is returned and nothing is written. Otherwise
// the result lists each file that failed, and it is empty when all were written. The map and the
// index page both draw on `findings`.
std::vector<std::string> writePreview(const LoadedCastle& castle, const Findings& findings,
                                      const std::string& dir) {
    if (!makeDirectories(dir)) return {dir + ": cannot make this directory"};
    // Every file is tried, so that the author hears of each one missing.
    std::vector<std::string> failed;
    auto note = [&](const std::string& path, bool written) {
        if (!written) failed.push_back(path + ": cannot be written (" + std::strerror(errno) + ")");
    };
    for (int slot = 0; slot < castle.record.storedRecords; ++slot) {
        composeEventFrame(castle, findings, slot);
        std::string path = dir + "/" + eventFrameName(slot);
        // errno is reset before each write, so strerror reports this write's failure and not an
        // earlier one.
        errno = 0;
        note(path, writePng(path, viewWidth, viewHeight, drawingPagePixels()));
    }
    MapPicture map = drawMapPicture(castle, findings);
    std::string mapPath = dir + "/map.png";
    errno = 0;
    note(mapPath, writePng(mapPath, map.width, map.height, map.pixels));
    std::string page = indexPage(castle, findings);
    std::string pagePath = dir + "/index.html";
    errno = 0;
    // writeWholeFile signals success by returning 0.
    note(pagePath, writeWholeFile(pagePath, page) == 0);
    return failed;
}

}  // namespace drusk::check
