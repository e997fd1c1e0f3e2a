// Which rooms the player can walk to, by the game's own movement rules.
#include <algorithm>
#include <vector>

#include "check/checks.h"
#include "game/movement.h"

namespace drusk::check {

bool isRoomCell(const RoomMap& map, int32_t column, int32_t row) {
    return isRoom(map, column, row);
}

std::string cellName(int32_t column, int32_t row) {
    return "column " + std::to_string(column) + ", row " + std::to_string(row);
}

std::string facingName(Facing facing) {
    static const char* names[4] = {"north", "west", "south", "east"};
    // A facing from north to east indexes the table directly, so the table's order must match the
    // values of north through east. Any other value is shown as its bare number.
    if (facing >= north && facing <= east) return names[facing];
    return std::to_string(facing);
}

std::string numberList(const std::vector<int64_t>& numbers) {
    std::string out;
    for (size_t i = 0; i < numbers.size(); ++i) {
        // Each item after the first gets ", ", and the last item gets " and " instead. For
        // example, {3, 5, 9} gives "3, 5 and 9", a single item gives "3", and an empty list gives
        // "".
        if (i > 0) out += i + 1 == numbers.size() ? " and " : ", ";
        out += std::to_string(numbers[i]);
    }
    return out;
}

int64_t lastLineOf(const LoadedCastle& castle) {
    return std::max<int64_t>(1, castle.lines.count);
}

int filledSlots(const LoadedCastle& castle) {
    return castle.record.storedRecords;
}

Reach reachableCells(const GameData& data) {
    Reach reach;
    const PlayerState& start = data.start;
    if (start.column >= 0 && start.column < mapColumns && start.row >= 0 && start.row < mapRows)
        reach.cells[start.row][start.column] = true;
    // A start facing outside 0..3 neither moves nor turns.
    if (start.facing < north || start.facing > east) return reach;
    // Every cell a step from any reached position leads into, whichever way
    // the player faces; the start may lie outside the grid.
    std::vector<PlayerState> todo{start};
    while (!todo.empty()) {
        PlayerState at = todo.back();
        todo.pop_back();
        for (Facing facing = north; facing <= east; ++facing) {
            PlayerState next = at;
            next.facing = facing;
            // stepForward decides whether the step is allowed. Only when it accepts the step are
            // next's new column and row used to index reach.cells.
            if (!stepForward(data.map, next)) continue;
            // Cells already marked are skipped. Without this, two rooms that lead into each other
            // would be pushed forever.
            if (reach.cells[next.row][next.column]) continue;
            reach.cells[next.row][next.column] = true;
            todo.push_back(next);
        }
    }
    return reach;
}

void checkReach(const LoadedCastle& castle, Findings& findings) {
    const GameData& data = castle.data;
    // A start outside the map or facing nowhere has its own error, and
    // everything would be out of reach of it.
    const PlayerState& start = data.start;
    // In these cases no reach warning is given at all, rather than a warning for every room.
    if (start.column < 0 || start.column >= mapColumns || start.row < 0 || start.row >= mapRows ||
        start.facing < north || start.facing > east)
        return;
    Reach reach = reachableCells(data);
    for (int row = 0; row < mapRows; ++row) {
        for (int column = 0; column < mapColumns; ++column) {
            // A cell value of 0 is not a room. Only nonzero cells the walk never marked are warned
            // about.
            if (data.map.cells[row][column] == 0 || reach.cells[row][column]) continue;
            findings.atLine(castle.record.cellLine[row][column], Severity::Warning,
                            "room-unreachable",
                            "the room at " + cellName(column, row) +
                                " cannot be reached from the start: no walk through rooms "
                                "leads there",
                            {column, row});
        }
    }
    for (int slot = 0; slot < castle.record.storedRecords; ++slot) {
        const GameEvent& e = data.events.slots[slot];
        // A slot whose record line is misread in any way recordFault detects is skipped. This
        // means a misread record does not also draw an unreachable-event warning.
        if (recordFault(castle, slot) != RecordFault::None) continue;
        // isRoom is tested before reach.cells is indexed. The event's column and row index the
        // grid only when they name a room.
        if (!isRoom(data.map, e.column, e.row) || reach.cells[e.row][e.column]) continue;
        findings.atLine(castle.record.eventLine[slot], Severity::Warning, "event-unreachable",
                        "the event's room, " + cellName(e.column, e.row) +
                            ", cannot be reached from the start, so the player never sees it",
                        {e.column, e.row});
    }
}

}  // namespace drusk::check
