#include "game/event_rules.h"

namespace drusk {

int findEvent(const EventTable& events, const PlayerState& player, const std::string& key) {
    std::string lowered = key;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (int slot = 0; slot < eventSlots; ++slot) {
        const GameEvent& e = events.slots[slot];
        if (e.column != player.column || e.row != player.row || e.facing != player.facing) {
            continue;
        }
        if (e.key == lowered || e.key == "_") return slot;
    }
    return noEvent;
}

bool nextMessageLine(MessageLineWalk& walk, std::string_view& line) {
    if (walk.done) return false;
    size_t caret = walk.rest.find('^');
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
    if (event.sound != "-") name = event.sound;
    return name;
}

}  // namespace drusk
