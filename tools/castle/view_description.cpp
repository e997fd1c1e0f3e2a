/*
 * Builds the paragraph spoken for one view of the castle: the area's name, a sentence about the
 * way ahead, then what lies to the left and to the right. The way ahead is found by stepping room
 * by room along the facing, at most roomsInSight rooms, so the words stop about where the picture
 * fades. The side parts look only at the standing room's two neighbours. Walls are named through
 * wallFeature, the same features the renderer paints, and a door, gate or portcullis stands for
 * the whole wall.
 */
#include "tools/castle/view_description.h"

#include "tools/castle/wall_features.h"

namespace drusk::castle {

namespace {

// The pictures fade to black about five rooms away.
constexpr int roomsInSight = 5;

// Facings run 0 north, 1 west, 2 south, 3 east, so adding 1 turns a quarter left (north to west,
// east to north) and adding 3 turns a quarter right.
int leftOf(int facing) {
    return (facing + 1) % 4;
}
int rightOf(int facing) {
    return (facing + 3) % 4;
}

const char* placeName(Area area) {
    switch (area) {
        case Area::Entrance:
            return "The entrance of the castle, lit by torches";
        case Area::Corridor:
            return "A stone corridor";
        case Area::Hall:
            return "The great hall, its floor of dark red tiles";
        case Area::Library:
            return "The library, its walls lined with books";
        case Area::Crypt:
            return "The crypt, cold green stone";
        case Area::Passage:
            return "A narrow, dark passage";
        case Area::Gate:
            return "A bright room by the outer wall";
        default:
            return "Bare stone";
    }
}

// What a wall looks like, as the end of "a wall with ..." or on its own.
const char* featureWords(Feature feature) {
    switch (feature) {
        case Feature::Torch:
            return "a burning torch";
        case Feature::Banner:
            return "a faded banner";
        case Feature::Shelves:
            return "shelves of old books";
        case Feature::Lectern:
            return "an open book on a lectern in a lit alcove";
        case Feature::Door:
            return "a closed wooden door";
        case Feature::Gate:
            return "a heavy door, daylight showing around it";
        case Feature::Portcullis:
            return "the iron portcullis, shut";
        case Feature::Niche:
            return "niches holding old bones";
        case Feature::Cracks:
            return "cracks and damp patches";
        default:
            return nullptr;
    }
}

// Doors and gates are the wall as far as a player is concerned.
bool isWayThrough(Feature feature) {
    return feature == Feature::Door || feature == Feature::Gate || feature == Feature::Portcullis;
}

std::string wallWith(Feature feature) {
    const char* words = featureWords(feature);
    if (!words) return "a bare wall";
    return isWayThrough(feature) ? words : std::string("a wall with ") + words;
}

// Index 0 is never read, because aheadSentence words a way with no rooms before it gets here; five
// or more rooms read as five rooms.
const char* roomCount(int rooms) {
    static const char* const names[] = {"", "one room", "two rooms", "three rooms", "four rooms"};
    return rooms < roomsInSight ? names[rooms] : "five rooms";
}

bool isPit(const CastlePlan& plan, int column, int row) {
    return column == plan.pitColumn && row == plan.pitRow;
}

// How the way ahead looks: a wall close by, a way on to a far wall, or a
// way into the dark; and a hole in the floor where the pit lies on it.
std::string aheadSentence(const CastlePlan& plan, int column, int row, int facing) {
    // Steps on while the next cell is a room, at most five times. c and r end on the last room
    // reached, and that room's wall is the one named; pit records the pit in any room passed, but
    // not in the standing room.
    int rooms = 0;
    int c = column, r = row;
    bool pit = false;
    while (rooms < roomsInSight && isRoom(plan, c + stepColumn[facing], r + stepRow[facing])) {
        c += stepColumn[facing];
        r += stepRow[facing];
        pit = pit || isPit(plan, c, r);
        ++rooms;
    }
    std::string sentence;
    if (rooms == 0) {
        sentence = "Close ahead, " + wallWith(wallFeature(plan, c, r, facing)) + ".";
    } else if (rooms == roomsInSight && isRoom(plan, c + stepColumn[facing], r + stepRow[facing])) {
        sentence = "The way ahead runs on into the dark.";
    } else {
        sentence = std::string("The way ahead runs ") + roomCount(rooms) + " to " +
                   wallWith(wallFeature(plan, c, r, facing)) + ".";
    }
    // The pit underfoot is named instead of one further on.
    if (isPit(plan, column, row))
        sentence += " A black hole gapes in the floor at your feet.";
    else if (pit)
        sentence += " A black hole gapes in the floor ahead.";
    return sentence;
}

// An open neighbour reads as an opening, whatever wall feature that side would have.
std::string sideWords(const CastlePlan& plan, int column, int row, int dir, const char* side) {
    if (isRoom(plan, column + stepColumn[dir], row + stepRow[dir]))
        return std::string("an opening to the ") + side;
    const char* words = featureWords(wallFeature(plan, column, row, dir));
    return words ? std::string(words) + " on the wall to the " + side
                 : std::string("a wall to the ") + side;
}

std::string capitalised(std::string text) {
    // Raises only an ASCII lower-case first letter, by the 32 between the two cases.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 32);
    return text;
}

}  // namespace

std::string describeView(const CastlePlan& plan, int column, int row, int facing) {
    // The mask keeps any facing in 0 to 3; -1 becomes 3.
    facing &= 3;
    Area area = isRoom(plan, column, row) ? plan.cells[row][column] : Area::None;
    std::string text = std::string(placeName(area)) + ". ";
    text += aheadSentence(plan, column, row, facing) + " ";
    // Only the left part opens a sentence, which gives, for example, "An opening to the left; a
    // wall to the right."
    text += capitalised(sideWords(plan, column, row, leftOf(facing), "left")) + "; ";
    text += sideWords(plan, column, row, rightOf(facing), "right") + ".";
    return text;
}

}  // namespace drusk::castle
