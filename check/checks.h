// The checks the castle checker runs over a loaded castle.
#pragma once

#include "check/castle.h"
#include "check/findings.h"

namespace drusk::check {

// Everything: game.txt, the pictures, the sounds and the music.
Findings checkCastle(const LoadedCastle& castle);

// The parts, each adding to `findings`.
void checkMap(const LoadedCastle& castle, Findings& findings);
void checkStart(const LoadedCastle& castle, Findings& findings);
void checkEvents(const LoadedCastle& castle, Findings& findings);
void checkReach(const LoadedCastle& castle, Findings& findings);
void checkPictures(const LoadedCastle& castle, Findings& findings);
void checkSounds(const LoadedCastle& castle, Findings& findings);
void checkUnusedFiles(const LoadedCastle& castle, Findings& findings);

// Rooms the player can walk to from the start, by [row][column]; the start
// cell itself counts even when it is no room.
struct Reach {
    bool cells[mapRows][mapColumns] = {};
};
Reach reachableCells(const GameData& data);

// Slots a record of game.txt filled, in order.
int filledSlots(const LoadedCastle& castle);

// The names of "sfx/NAME.ogg" that some filled slot plays, with the slots.
bool isRoomCell(const RoomMap& map, int32_t column, int32_t row);

// "column 2, row 3"
std::string cellName(int32_t column, int32_t row);

// "north", "west", "south", "east", or the number outside 0 to 3.
std::string facingName(Facing facing);

// "11", "11 and 13", "11, 13 and 15"
std::string numberList(const std::vector<int64_t>& numbers);

// The last line of game.txt (1 for an empty file): where findings about
// values the file lacks at its end are shown.
int64_t lastLineOf(const LoadedCastle& castle);

}  // namespace drusk::check
