/*
 * Turns the news a frame tells, together with the room map, into sentences for the speech layer.
 * Open and closed sides are found by testing, with isRoom, the cells around the player's cell for
 * the player's facing. The panel message is converted from code page 437 and split at its line
 * marks into sentences. sceneWords picks among these phrases by scene and move. It keeps a
 * SpokenMemory, reset at the title, so that an unchanged message is not said again.
 */
#include "game/spoken_words.h"

#include "game/movement.h"
#include "screen/code_page_437.h"

namespace drusk {

namespace {

constexpr char lineBreak = '^';

// The sides of a room as the player stands in it, in the order they are
// said.
enum Side : int { Ahead, Left, Right, Behind, sideCount };

const char* const sideNames[sideCount] = {"ahead", "left", "right", "behind"};

// The facing a side looks in: a left turn adds one to the facing.
Facing sideFacing(Facing facing, Side side) {
    // Offsets indexed by Side: none for ahead, one left turn for left, three for right and two for
    // behind. The &3 wraps the sum round the four facings.
    constexpr uint32_t turns[sideCount] = {0, 1, 3, 2};
    return static_cast<Facing>((static_cast<uint32_t>(facing) + turns[side]) & 3);
}

bool sideOpen(const RoomMap& map, const PlayerState& player, Side side) {
    // A start facing outside the four (a castle may give any number) turns
    // and steps nowhere, so no way is open.
    if (player.facing < north || player.facing > east) return false;
    // Widened so that a step from a 32-bit edge cannot overflow before the grid check.
    int64_t column = player.column;
    int64_t row = player.row;
    switch (sideFacing(player.facing, side)) {
        case north:
            --row;
            break;
        case west:
            --column;
            break;
        case south:
            ++row;
            break;
        default:
            ++column;
            break;
    }
    if (column < 0 || column >= mapColumns || row < 0 || row >= mapRows) return false;
    return isRoom(map, static_cast<int32_t>(column), static_cast<int32_t>(row));
}

bool endsSentence(const std::string& text) {
    if (text.empty()) return true;
    char last = text.back();
    // After any of these marks the next line follows after a plain space; otherwise spokenMessage
    // puts a full stop between the lines.
    return last == '.' || last == '!' || last == '?' || last == ':' || last == ';' || last == ',';
}

// "ahead", "ahead and left", "ahead, left and right".
std::string sideList(const Side* sides, int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        // Two items give "ahead and left", with no comma.
        if (i > 0) list += i + 1 == count ? " and " : ", ";
        list += sideNames[sides[i]];
    }
    return list;
}

std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// "Passages ahead and left; walls right and behind."
std::string waysPhrase(const RoomMap& map, const PlayerState& player) {
    Side open[sideCount];
    Side closed[sideCount];
    int openCount = 0;
    int closedCount = 0;
    for (int side = Ahead; side < sideCount; ++side) {
        Side s = static_cast<Side>(side);
        if (sideOpen(map, player, s))
            open[openCount++] = s;
        else
            closed[closedCount++] = s;
    }
    // Every side lands in exactly one list, so these two cases keep an empty list out of the
    // sentence.
    if (closedCount == 0) return "Passages all around.";
    if (openCount == 0) return "Walls all around.";
    std::string passages = openCount == 1 ? "a passage " : "passages ";
    std::string walls = closedCount == 1 ? "a wall " : "walls ";
    // With only behind open this gives "A passage behind; walls ahead, left and right."
    return capitalised(passages + sideList(open, openCount)) + "; " + walls +
           sideList(closed, closedCount) + ".";
}

}  // namespace

const char* facingName(Facing facing) {
    static const char* const names[4] = {"North", "West", "South", "East"};
    if (facing < north || facing > east) return "";
    return names[facing];
}

std::string spokenMessage(std::string_view codePage437) {
    std::string text;
    size_t start = 0;
    // The loop runs once more than there are marks, so the text after the last mark is a line too,
    // even when it is empty. An empty input makes one empty line and returns "".
    while (start <= codePage437.size()) {
        size_t end = codePage437.find(lineBreak, start);
        if (end == std::string_view::npos) end = codePage437.size();
        std::string line = utf8FromCodePage437(codePage437.substr(start, end - start));
        // Control codes are cleared after the conversion; the bytes of multi-byte UTF-8 are 0x80
        // or above and stay as they are.
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
        size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos) {
            line = line.substr(first, line.find_last_not_of(' ') - first + 1);
            // "Hello^world" becomes "Hello. world"; "Look!^Run" becomes "Look! Run".
            if (!text.empty()) text += endsSentence(text) ? " " : ". ";
            text += line;
        }
        start = end + 1;
    }
    return text;
}

std::string wayAheadPhrase(const RoomMap& map, const PlayerState& player) {
    bool left = sideOpen(map, player, Left);
    bool right = sideOpen(map, player, Right);
    std::string sides;
    if (left && right)
        sides = "passages left and right";
    else if (!left && !right)
        sides = "walls left and right";
    else if (left)
        sides = "a passage left, a wall right";
    else
        sides = "a wall left, a passage right";
    std::string ahead = sideOpen(map, player, Ahead) ? "A passage ahead" : "A wall ahead";
    std::string name = facingName(player.facing);
    // A facing outside the four has no name, so the phrase then starts at the wall or passage
    // ahead.
    return (name.empty() ? "" : name + ". ") + ahead + "; " + sides + ".";
}

std::string placePhrase(const RoomMap& map, const PlayerState& player) {
    std::string facing = facingName(player.facing);
    for (char& c : facing)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Widened before adding 1, so a row or column of INT32_MAX cannot overflow.
    return "Row " + std::to_string(int64_t{player.row} + 1) + ", column " +
           std::to_string(int64_t{player.column} + 1) +
           (facing.empty() ? "" : ", facing " + facing) + ". " + waysPhrase(map, player);
}

std::string titlePhrase(std::string_view castleName) {
    std::string name(castleName);
    if (name.empty()) return "Press any key to start.";
    return name + ". Press any key to start.";
}

std::string gameOverPhrase(std::string_view spokenText) {
    std::string text = "Game over.";
    if (!spokenText.empty()) {
        text += " ";
        text += spokenText;
        if (!endsSentence(text)) text += ".";
    }
    return text + " Press any key.";
}

SceneWords sceneWords(const PlayerNews& news, const RoomMap& map, std::string_view castleName,
                      SpokenMemory& memory) {
    SceneWords words;
    PlayerState player{news.column, news.row, news.facing};
    if (news.scene == NewsScene::Title) {
        // A new game starts from here: the last message is forgotten, and the first play frame
        // tells the place again.
        memory = {};
        words.now = titlePhrase(castleName);
        words.message = words.now;
        words.place = words.now;
        return words;
    }
    words.message = spokenMessage(news.message);
    words.place = placePhrase(map, player);
    if (news.scene == NewsScene::GameOver) {
        words.now = gameOverPhrase(words.message);
        memory.lastMessage = words.message;
        return words;
    }
    bool placeChanged =
        news.move == NewsMove::Stepped || news.move == NewsMove::Turned || !memory.placeTold;
    memory.placeTold = true;
    std::string now;
    // A blocked step says only "A wall.", unless this is the first frame, where the way-ahead
    // phrase replaces it.
    if (news.move == NewsMove::Blocked) now = blockedPhrase;
    if (placeChanged) now = wayAheadPhrase(map, player);
    // An event's message is said even when it repeats the last one. Otherwise a message unchanged
    // since the last frame stays unsaid, and an empty message adds nothing.
    if (news.messageFromEvent || words.message != memory.lastMessage) {
        if (!now.empty() && !words.message.empty()) now += " ";
        now += words.message;
    }
    memory.lastMessage = words.message;
    words.now = std::move(now);
    words.describeView = placeChanged;
    return words;
}

}  // namespace drusk
