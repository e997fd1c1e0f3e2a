// The preview: what the player sees at every event, the castle at a
// glance, and one page that holds both with the findings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/castle.h"
#include "check/findings.h"
#include "screen/keyboard.h"

namespace drusk::check {

// The key the player presses in the preview of a slot: the slot's own key,
// and for "_" a key for which this slot is the one that fires, when there
// is one (else a plain step forward).
KeyString previewKey(const EventTable& events, int slot);

// Why the slot's event can never fire, from its findings; "" when it can.
std::string neverFiresReason(const LoadedCastle& castle, const Findings& findings, int slot);

// Composes, with the game's frame code on the open screen, the frame the
// game shows when the player stands at the slot's cell and facing and
// presses its key, the game-over overlay included for a fatal event. An
// event whose cell the player can never stand in has no such frame: a
// dark frame says so instead of the title picture. The frame is left on
// the screen's drawing page.
void composeEventFrame(const LoadedCastle& castle, const Findings& findings, int slot);

// Whether the slot's cell is one the player can never stand in: no room
// and not the start. Only there does composeEventFrame need the findings.
bool eventStandsNowhere(const LoadedCastle& castle, int slot);

// The frame the game shows when the player stands at `player` and presses
// `key` (no key: "" as after the title), composed the same way.
void composeFrameAt(const LoadedCastle& castle, const PlayerState& player, const KeyString& key);

// The drawing page as 0xAARRGGBB pixels, rows top first.
std::vector<uint32_t> drawingPagePixels();

// The castle at a glance: every room's four views as thumbnails, the start,
// the event slots, rooms with errors and rooms out of reach marked.
struct MapPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};
MapPicture drawMapPicture(const LoadedCastle& castle, const Findings& findings);

// The page that shows the map, the findings and every event's frame
// beside its line of game.txt.
std::string indexPage(const LoadedCastle& castle, const Findings& findings);

// "event-07.png"
std::string eventFrameName(int slot);

// Writes everything into `dir`, making it when needed; the files that
// could not be written (none of them left half-written), or the reason the
// directory cannot be made. Empty when all is written.
std::vector<std::string> writePreview(const LoadedCastle& castle, const Findings& findings,
                                      const std::string& dir);

}  // namespace drusk::check
