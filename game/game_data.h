// The castle's description as read from game.txt: room map, start and events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "textin/field_reader.h"

namespace drusk {

inline constexpr int mapColumns = 6;
inline constexpr int mapRows = 8;
inline constexpr int eventSlots = 51;

using Facing = int32_t;  // 0 north, 1 west, 2 south, 3 east
inline constexpr Facing north = 0;
inline constexpr Facing west = 1;
inline constexpr Facing south = 2;
inline constexpr Facing east = 3;

struct PlayerState {
    int32_t column = 0;
    int32_t row = 0;
    Facing facing = north;
};

// cells[row][column]; 0 means no room, any other value is a room.
struct RoomMap {
    int32_t cells[mapRows][mapColumns] = {};
};

struct GameEvent {
    int32_t column = 0;
    int32_t row = 0;
    Facing facing = north;
    std::string key;   // "_" matches any key
    std::string text;  // "^" separates display lines
    uint8_t fatal = 0;
    std::string sound;  // "-" means none given
};

struct EventTable {
    GameEvent slots[eventSlots];
};

struct GameData {
    RoomMap map;
    PlayerState start;
    EventTable events;
};

// Of a message, what the 640 by 480 screen can ever show: the panel's lines
// begin 8 pixels apart from y 405, so ten begin above the bottom edge (the
// tenth is cut in half), and from x 5 eighty characters begin left of the
// right edge (the eightieth partly seen). The game keeps no more of a
// message than that, however long its line in the file.
inline constexpr LineCap visibleMessage{'^', 10, 80};

// Called for each room cell right after its map value is read.
using RoomCellHandler = void (*)(int32_t column, int32_t row, void* context);

// A separator line or message read that went on past a lone CR: field
// reads end a line there, but a rest-of-line read ends only at an LF.
struct RunOnRead {
    int32_t slot = 0;
    bool message = false;   // else the separator line before the record
    int64_t firstLine = 0;  // the line it began on, which ends in a lone CR
    int64_t lastLine = 0;   // the last line it took
};

// Where each value of game.txt stood and the bytes it was read from, for
// tools that point an author at a line. The game passes none.
struct GameFileRecord {
    int64_t cellLine[mapRows][mapColumns] = {};
    std::string cellText[mapRows][mapColumns];
    int64_t startLine[3] = {};  // column, row, facing
    std::string startText[3];
    // Of the 48 map values and 3 start values, in reading order, how many
    // the reader found before the end of the text; the ones after them
    // were read at the end, empty, and stand on no line of the file.
    int32_t valuesInFile = 0;
    int64_t separatorLine[eventSlots] = {};
    int64_t eventLine[eventSlots] = {};  // the line of the row field
    std::string facingText[eventSlots];
    std::vector<RunOnRead> runOnReads;  // of the stored records, in reading order
    // What is kept of each message (a tool may keep more than the game),
    // and the whole message line as it stands in the file.
    LineCap messageCap = visibleMessage;
    LineTally messageTally[eventSlots];
    int32_t storedRecords = 0;
    // Records past the last slot are read on to the end for the record
    // only: how many there are and the line of the first one's row field.
    int64_t surplusRecords = 0;
    int64_t firstSurplusLine = 0;
    int64_t endLine = 0;  // the line the reader stopped on
    // Stored bytes (from 0) where reads began, for tools that rewrite one
    // value or record and keep every other byte: each map and start value
    // (blanks before it included), and of each stored record its separator
    // line, its row field, its message, and where its last read ended,
    // which is where the next record's separator begins.
    int64_t cellByte[mapRows][mapColumns] = {};
    int64_t startByte[3] = {};
    int64_t separatorByte[eventSlots] = {};
    int64_t eventByte[eventSlots] = {};
    int64_t messageByte[eventSlots] = {};
    int64_t recordEndByte[eventSlots] = {};
};

// Opens assetRoot + "/game.txt", or reports "Can't locate game file!" and
// ends the program.
void openGameFile(FieldReader& reader);

// Reads the whole description from the open reader, then closes it. With a
// record, also notes where everything stood; what is loaded is the same.
void loadGameData(FieldReader& reader, GameData& data, RoomCellHandler handler, void* context,
                  GameFileRecord* record = nullptr);

// The facing a letter field names: n, s, w, e in any case with spaces
// around; anything else faces north.
Facing facingFromField(const std::string& field);

}  // namespace drusk
