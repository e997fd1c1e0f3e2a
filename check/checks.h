// The checks the castle checker runs over a loaded castle.
#pragma once

#include "check/castle.h"
#include "check/findings.h"

#include <set>
#include <string>
#include <vector>

namespace drusk::check {

// Everything: game.txt, the pictures, the sounds and the music.
Findings checkCastle(const LoadedCastle& castle);

// How a line the game reads as an event record went wrong, when the cause
// is not the record's own fields.
enum class RecordFault {
    None,
    CommentedOut,    // the line starts with ' or # as if commented out
    OtherSeparator,  // its fields are parted by tabs or semicolons
    OutOfStep,       // a separator line is missing before: a record was read as one
    BlankLines,      // an empty record read from blank lines
};
RecordFault recordFault(const LoadedCastle& castle, int slot);

// Whether game.txt is in an encoding of two or four bytes a letter, which
// is then the one finding about it.
bool checkFileEncoding(const LoadedCastle& castle, Findings& findings);
// A byte-order mark, an empty file or a map without rooms; true for an
// empty file, about which nothing more is worth saying.
bool checkCastleEmpty(const LoadedCastle& castle, Findings& findings);
bool hasByteOrderMark(const LoadedCastle& castle);
bool castleHasRooms(const LoadedCastle& castle);
// Records parted by other separators, commented out, or lost to a missing
// separator line; `explained` holds record lines lost to another cause.
void checkRecordCauses(const LoadedCastle& castle, const std::set<int64_t>& explained,
                       Findings& findings);

// The parts, each adding to `findings`.
void checkMap(const LoadedCastle& castle, Findings& findings);
// Whether a map line of another length than 6 moves values to other cells
// or into the start: then where rooms, views and the start are follows
// from that.
bool mapValuesShifted(const LoadedCastle& castle);
void checkStart(const LoadedCastle& castle, Findings& findings);
void checkEvents(const LoadedCastle& castle, Findings& findings);
void checkReach(const LoadedCastle& castle, Findings& findings);
void checkPictures(const LoadedCastle& castle, Findings& findings);
void checkSounds(const LoadedCastle& castle, Findings& findings);
void checkUnusedFiles(const LoadedCastle& castle, Findings& findings);
// The words of each view for a player who hears the game: how many views
// have none, and those empty or too long to hear.
void checkDescriptions(const LoadedCastle& castle, Findings& findings);
// Many findings of one kind become one: missing views (and the folder's
// case when that is why), files nothing uses.
void collapseRepeats(const LoadedCastle& castle, Findings& findings);

// A few names of a list, and how many more: "a, b, c, d and 5 more".
inline constexpr size_t namedInCollapse = 4;
std::string someNames(const std::vector<std::string>& names);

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
