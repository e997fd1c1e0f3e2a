/*
 * Matches events to the player's cell, facing and key, and lists which keys the events there would
 * answer. It also classifies what a key did, splits messages at "^" into display lines and picks
 * an event's sound. Cell and facing must match exactly. Keys match after only ASCII capitals are
 * lower-cased.
 */
#include "game/event_rules.h"

#include "game/movement.h"

namespace drusk {

namespace {

constexpr const char* anyKeyField = "_";

bool isPlayersEvent(const GameEvent& e, const PlayerState& player) {
    return e.column == player.column && e.row == player.row && e.facing == player.facing;
}

bool listed(const PlayerNews& news, KeyCode code) {
    for (int32_t i = 0; i < news.keyCount; ++i) {
        if (news.keys[i] == code) return true;
    }
    return false;
}

}  // namespace

int findEvent(const EventTable& events, const PlayerState& player, const std::string& key) {
    std::string lowered = key;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (int slot = 0; slot < eventSlots; ++slot) {
        const GameEvent& e = events.slots[slot];
        if (!isPlayersEvent(e, player)) continue;
        // Slots are scanned in order, so the first match wins: an earlier "_" slot takes every key
        // before a later exact-key slot can. For example, "Up" is compared as "up".
        if (e.key == lowered || e.key == anyKeyField) return slot;
    }
    return noEvent;
}

void listEventKeys(const EventTable& events, const PlayerState& player, PlayerNews& news) {
    news.keyCount = 0;
    news.anyKeyEvent = false;
    for (const GameEvent& e : events.slots) {
        if (!isPlayersEvent(e, player)) continue;
        if (e.key == anyKeyField) {
            news.anyKeyEvent = true;
            continue;
        }
        KeyCode code = keyCodeFromString(e.key);
        // Key strings that keyCodeFromString maps to noKey, codes already listed, and keys beyond
        // newsKeySlots are all dropped without notice. The list therefore holds each code once, in
        // slot order.
        if (code == noKey || listed(news, code) || news.keyCount == newsKeySlots) continue;
        news.keys[news.keyCount++] = code;
    }
}

NewsMove moveMade(const PlayerState& before, const PlayerState& after, const std::string& key) {
    if (before.column != after.column || before.row != after.row) return NewsMove::Stepped;
    if (before.facing != after.facing) return NewsMove::Turned;
    // Neither position nor facing changed: a step key that moved nothing was blocked, and any
    // other key did nothing.
    if (isStepKey(key)) return NewsMove::Blocked;
    return NewsMove::None;
}

bool nextMessageLine(MessageLineWalk& walk, std::string_view& line) {
    if (walk.done) return false;
    size_t caret = walk.rest.find('^');
    // With no caret left, the rest is the last line, even if it is empty. For example, "a^" gives
    // "a" then "", and "" gives one empty line.
    if (caret == std::string_view::npos) {
        line = walk.rest;
        walk.done = true;
        return true;
    }
    line = walk.rest.substr(0, caret);
    walk.rest.remove_prefix(caret + 1);
    return true;
}

std::vector<std::string> messageLines(const std::string& text) {
    std::vector<std::string> lines;
    MessageLineWalk walk{text};
    for (std::string_view line; nextMessageLine(walk, line);)
        lines.emplace_back(line);
    return lines;
}

std::string eventSoundName(const GameEvent& event) {
    std::string name;
    if (event.fatal) name = "die";
    // Any sound field other than "-", even an empty one, replaces the fatal default. With "-", a
    // fatal event keeps "die" and any other event plays nothing.
    if (event.sound != "-") name = event.sound;
    return name;
}

}  // namespace drusk
