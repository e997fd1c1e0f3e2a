// Which event answers a position, facing and key, and what it shows and plays.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/game_data.h"
#include "screen/player_news.h"

namespace drusk {

inline constexpr int noEvent = -1;

// The first slot whose cell and facing are the player's and whose key is
// "_" or the polled key string lower-cased; noEvent when none matches.
int findEvent(const EventTable& events, const PlayerState& player, const std::string& key);

// Lists in news the keys the events of the player's room and facing answer
// (a "_" event sets anyKeyEvent instead), so a player without a keyboard
// can be offered exactly those.
void listEventKeys(const EventTable& events, const PlayerState& player, PlayerNews& news);

// What a key did to the player, from where they stood before it.
NewsMove moveMade(const PlayerState& before, const PlayerState& after, const std::string& key);

// Walks the display lines of a message one at a time, in place: a message
// has one more line than it has "^" characters.
struct MessageLineWalk {
    std::string_view rest;
    bool done = false;
};

// The next display line, a view into the message; false after the last.
bool nextMessageLine(MessageLineWalk& walk, std::string_view& line);

// Every display line of a message, for tools that look at whole messages;
// the game draws through nextMessageLine and never lists them all.
std::vector<std::string> messageLines(const std::string& text);

// The sound an event plays, "" for none: "die" for a fatal event unless its
// sound field names another; "-" names none.
std::string eventSoundName(const GameEvent& event);

}  // namespace drusk
