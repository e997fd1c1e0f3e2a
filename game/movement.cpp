/*
 * Moves a player over the room map. A polled key string is matched against four key strings. Turns
 * change the facing modulo four. A step goes to the neighbouring cell only when isRoom says that
 * cell is a room. Steps and turns change a PlayerState the caller owns, and the map is only read.
 */
#include "game/movement.h"

namespace drusk {

namespace {

const std::string keyUp = "\xFFH";
const std::string keyDown = "\xFFP";
const std::string keyLeft = "\xFFK";
const std::string keyRight = "\xFFM";

// The neighbour in a facing; false for facings outside 0..3, and for a
// neighbour beyond the 32-bit range, which lies outside the grid anyway.
bool neighbour(const PlayerState& player, Facing facing, int32_t& column, int32_t& row) {
    // Widened to 64 bits so that a step from INT32_MIN or INT32_MAX cannot overflow; the range
    // check below then refuses it.
    int64_t c = player.column;
    int64_t r = player.row;
    switch (facing) {
        case north:
            --r;
            break;
        case south:
            ++r;
            break;
        case east:
            ++c;
            break;
        case west:
            --c;
            break;
        default:
            return false;
    }
    if (c < INT32_MIN || c > INT32_MAX || r < INT32_MIN || r > INT32_MAX) return false;
    column = static_cast<int32_t>(c);
    row = static_cast<int32_t>(r);
    return true;
}

// A step out of the grid or into a 0 cell leaves the player where they were and returns false.
bool stepTowards(const RoomMap& map, PlayerState& player, Facing facing) {
    int32_t column, row;
    if (!neighbour(player, facing, column, row) || !isRoom(map, column, row)) return false;
    player.column = column;
    player.row = row;
    return true;
}

Facing opposite(Facing facing) {
    switch (facing) {
        case north:
            return south;
        case south:
            return north;
        case east:
            return west;
        case west:
            return east;
        default:
            return facing;
    }
}

}  // namespace

bool isRoom(const RoomMap& map, int32_t column, int32_t row) {
    if (column < 0 || column >= mapColumns || row < 0 || row >= mapRows) return false;
    return map.cells[row][column] != 0;
}

bool stepForward(const RoomMap& map, PlayerState& player) {
    return stepTowards(map, player, player.facing);
}

bool stepBackward(const RoomMap& map, PlayerState& player) {
    return stepTowards(map, player, opposite(player.facing));
}

void turnLeft(PlayerState& player) {
    // Adding 1 modulo 4 turns left, so east, the highest facing, wraps round to north. A facing
    // outside the four is left as it is.
    if (player.facing >= north && player.facing <= east) player.facing = (player.facing + 1) % 4;
}

void turnRight(PlayerState& player) {
    // Adding 3 modulo 4 goes one place back round the four facings, a right turn, so north wraps
    // round to east.
    if (player.facing >= north && player.facing <= east) player.facing = (player.facing + 3) % 4;
}

bool isStepKey(const std::string& key) {
    return key == keyUp || key == keyDown;
}

bool applyMoveKey(const RoomMap& map, PlayerState& player, const std::string& key) {
    if (key == keyUp) {
        stepForward(map, player);
    } else if (key == keyLeft) {
        turnLeft(player);
    } else if (key == keyRight) {
        turnRight(player);
    } else if (key == keyDown) {
        stepBackward(map, player);
    }
    // Every key press redraws, even a blocked step; no key never does.
    return !key.empty();
}

}  // namespace drusk
