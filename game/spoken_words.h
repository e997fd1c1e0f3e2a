// What the game says of each scene, for a player who cannot see it: the
// panel's message as drawn, the title and game over, and after each move
// the facing and the way ahead as the map has them. Plain UTF-8, composed
// from the news a frame tells and the map; the speech layer says it.
#pragma once

#include <string>
#include <string_view>

#include "game/game_data.h"
#include "screen/player_news.h"

namespace drusk {

// What the words of the scenes before remember; owned by the game's main
// routine with the rest of its speech.
struct SpokenMemory {
    std::string lastMessage;
    // The first frame after the title tells where the player starts.
    bool placeTold = false;
};

// The words of one scene.
struct SceneWords {
    std::string now;      // said at once, cutting off what was being said
    std::string message;  // the panel's message, for saying again
    std::string place;    // where the player is and what is around
    // The view's description follows `now` (after a move, and where play
    // starts).
    bool describeView = false;
};

// "North", "West", "South", "East"; "" for a facing outside 0..3.
const char* facingName(Facing facing);

// The panel's message (code page 437, "^" between lines) as it is said:
// UTF-8, each line a sentence of its own so that the voice pauses there,
// empty lines and control codes left out.
std::string spokenMessage(std::string_view codePage437);

// After a step or turn: "North. A passage ahead; walls left and right."
std::string wayAheadPhrase(const RoomMap& map, const PlayerState& player);

// "A wall." for a step into a wall.
inline constexpr const char* blockedPhrase = "A wall.";

// "Row 2, column 3, facing north. Passages ahead and left; walls right and
// behind." Rows and columns are counted from 1, as a player counts.
std::string placePhrase(const RoomMap& map, const PlayerState& player);

// "<castle>. Press any key to start."
std::string titlePhrase(std::string_view castleName);

// "Game over. <message> Press any key."
std::string gameOverPhrase(std::string_view spokenText);

// The words of the scene the news tells; memory carries the message said
// last, so that a message is said when it is new or an event's.
SceneWords sceneWords(const PlayerNews& news, const RoomMap& map, std::string_view castleName,
                      SpokenMemory& memory);

}  // namespace drusk
