// --map: the castle at a glance in the terminal.
#include "check/text_map.h"
#include "check/checks.h"

namespace drusk::check {

namespace {

// The arrow for each facing: north, west, south, east.
const char* const facingArrows[4] = {"^", "<", "v", ">"};

// Counts filled event slots placed at this cell in any facing, since only column and row are
// compared. Slots from storedRecords onward are never counted.
int slotsAt(const LoadedCastle& castle, int32_t column, int32_t row) {
    int count = 0;
    for (int slot = 0; slot < castle.record.storedRecords; ++slot) {
        const GameEvent& e = castle.data.events.slots[slot];
        // A line read as a record by mistake is no event of the castle.
        if (recordFault(castle, slot) != RecordFault::None) continue;
        // The comparison adds 1 or 0.
        count += e.column == column && e.row == row;
    }
    return count;
}

// Four characters: "[  ]" a room, "(  )" a room out of reach, " .  " no
// room; inside, the start's arrow and the number of event slots.
std::string cellText(const LoadedCastle& castle, const Reach& reach, int32_t column, int32_t row) {
    const PlayerState& start = castle.data.start;
    bool room = isRoomCell(castle.data.map, column, row);
    bool isStart = start.column == column && start.row == row;
    int slots = slotsAt(castle, column, row);
    // A cell with no room, no start and no slots gets the blank four-character filler.
    if (!room && !isStart && slots == 0) return " .  ";
    // The arrow is used only for a facing from north to east, so facingArrows is indexed only
    // within its four entries. A start with any other facing shows "S".
    std::string inside = isStart && start.facing >= north && start.facing <= east
                             ? facingArrows[start.facing]
                         : isStart ? "S"
                                   : " ";
    // The slot count keeps the inside two characters wide: 3 slots gives "3", and 12 gives "+".
    inside += slots == 0 ? " " : slots > 9 ? "+" : std::to_string(slots);
    // Events or a start on a cell with no room are framed with "!", as in "!^2!".
    if (!room) return "!" + inside + "!";
    return reach.cells[row][column] ? "[" + inside + "]" : "(" + inside + ")";
}

}  // namespace

std::string castleMapText(const LoadedCastle& castle) {
    // Only room cells are counted; reach.cells is indexed [row][column], like the map.
    Reach reach = reachableCells(castle.data);
    int rooms = 0, outOfReach = 0;
    for (int row = 0; row < mapRows; ++row) {
        for (int column = 0; column < mapColumns; ++column) {
            if (!isRoomCell(castle.data.map, column, row)) continue;
            ++rooms;
            outOfReach += !reach.cells[row][column];
        }
    }
    const PlayerState& start = castle.data.start;
    // This gives, for instance, "5 rooms, 1 event slot filled, start ... facing ...". The
    // out-of-reach part appears only when the count is above zero.
    std::string out = std::to_string(rooms) + " room" + (rooms == 1 ? "" : "s") + ", " +
                      std::to_string(castle.record.storedRecords) + " event slot" +
                      (castle.record.storedRecords == 1 ? "" : "s") + " filled, start " +
                      cellName(start.column, start.row) + " facing " + facingName(start.facing) +
                      (outOfReach > 0 ? ", " + std::to_string(outOfReach) + " out of reach" : "") +
                      "\n\n  row";
    // Each column heading is five characters, matching one space plus a four-character cell below
    // it, and "  row" matches the five-character row label.
    for (int column = 0; column < mapColumns; ++column)
        out += "  " + std::to_string(column) + "  ";
    out += "  column\n";
    for (int row = 0; row < mapRows; ++row) {
        out += "   " + std::to_string(row) + " ";
        for (int column = 0; column < mapColumns; ++column)
            out.append(" ").append(cellText(castle, reach, column, row));
        out += "\n";
    }
    out +=
        "\n[  ] room   (  ) room out of reach   .  no room   !  ! events or start in no room\n"
        "^ < v > the start and its facing (north up)   1-9 event slots in the room\n\n";
    return out;
}

}  // namespace drusk::check
