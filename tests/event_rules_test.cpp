/*
 * These tests cover the game's event rules as pure functions. findEvent picks the EventTable slot
 * whose position, facing and key match a player and a pressed key. messageLines splits a message
 * at carets. eventSoundName chooses a sound from an event's fatal flag and sound field. moveMade
 * classifies what a key did by comparing the player before and after, and keyCodeFromString turns
 * an event's key field into a queue key code.
 */
#include "game/event_rules.h"

#include <gtest/gtest.h>

namespace drusk {
namespace {

// Only position, facing and key are set; every other field keeps GameEvent's default.
GameEvent event(int32_t column, int32_t row, Facing facing, std::string key) {
    GameEvent e;
    e.column = column;
    e.row = row;
    e.facing = facing;
    e.key = std::move(key);
    return e;
}

// The key "_" matches any key or none, while "_ " with a trailing blank does not. A letter matches
// its lower- or upper-case press, but a capital stored in the table never matches. Slots 1 and 4
// are identical and slot 1 is expected, so the lowest matching slot wins. For the same reason the
// first empty slot, slot 6, matches a player at 0,0 facing north, but only when no key is pressed.
TEST(FindEvent, MatchingRule) {
    EventTable table;
    table.slots[0] = event(2, 3, west, "_");
    table.slots[1] = event(4, 4, north, "b");
    table.slots[2] = event(4, 4, north, "K");
    table.slots[3] = event(1, 1, east, "\xFFh");
    table.slots[4] = event(4, 4, north, "b");
    table.slots[5] = event(5, 5, south, "_ ");
    // Slots 6..50 stay empty: column 0, row 0, facing north, empty key.

    struct Case {
        const char* name;
        PlayerState player;
        std::string key;
        int slot;
    };
    const Case cases[] = {
        {"any key on arrival", {2, 3, west}, "", 0},
        {"any key on a blocked step", {2, 3, west}, "\xFFH", 0},
        {"wrong facing", {2, 3, north}, "", noEvent},
        {"letter key", {4, 4, north}, "b", 1},
        {"letter key with shift", {4, 4, north}, "B", 1},
        {"other letter", {4, 4, north}, "c", noEvent},
        {"capital key never fires", {4, 4, north}, "K", noEvent},
        {"cursor key compares lower-cased", {1, 1, east}, "\xFFH", 3},
        {"key with a trailing blank is not any key", {5, 5, south}, "x", noEvent},
        {"empty slot matches the first frame at 0,0 north", {0, 0, north}, "", 6},
        {"empty slot needs no key pressed", {0, 0, north}, "a", noEvent},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findEvent(table, c.player, c.key), c.slot) << c.name;
    }
}

// Every caret splits the text, so n carets give n+1 lines. Empty text gives one empty line, not
// none.
TEST(MessageLines, SplitsAtEveryCaret) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(messageLines("abc^def"), (Lines{"abc", "def"}));
    EXPECT_EQ(messageLines("^abc"), (Lines{"", "abc"}));
    EXPECT_EQ(messageLines("abc^"), (Lines{"abc", ""}));
    EXPECT_EQ(messageLines("^^"), (Lines{"", "", ""}));
    EXPECT_EQ(messageLines(""), (Lines{""}));
    EXPECT_EQ(messageLines("one line"), (Lines{"one line"}));
}

// A fatal event whose sound is "-" plays "die", while a non-fatal "-" plays nothing. Otherwise the
// sound field is used as it is, and an empty field stays silent.
TEST(EventSoundName, Choice) {
    struct Case {
        uint8_t fatal;
        const char* sound;
        const char* name;
    };
    const Case cases[] = {
        {1, "-", "die"}, {1, "boom", "boom"}, {1, "", ""},
        {0, "-", ""},    {0, "", ""},         {0, "chime", "chime"},
    };
    for (const Case& c : cases) {
        GameEvent e;
        e.fatal = c.fatal;
        e.sound = c.sound;
        EXPECT_EQ(eventSoundName(e), c.name) << "fatal " << int(c.fatal) << " sound " << c.sound;
    }
}

// Stepped means the position changed and Turned means only the facing changed. Blocked means a
// forward or back key left the player unchanged. A letter or no key at all gives None, even though
// the player also stays put.
TEST(MoveMade, WhatAKeyDidToThePlayer) {
    const std::string up = "\xFFH", down = "\xFFP", left = "\xFFK";
    struct Case {
        const char* name;
        PlayerState before, after;
        std::string key;
        NewsMove move;
    };
    const Case cases[] = {
        {"a step into another room", {1, 1, north}, {1, 0, north}, up, NewsMove::Stepped},
        {"a step back into another room", {1, 1, north}, {1, 2, north}, down, NewsMove::Stepped},
        {"a turn", {1, 1, north}, {1, 1, west}, left, NewsMove::Turned},
        {"a step into a wall", {1, 1, north}, {1, 1, north}, up, NewsMove::Blocked},
        {"a step back into a wall", {1, 1, north}, {1, 1, north}, down, NewsMove::Blocked},
        {"a letter", {1, 1, north}, {1, 1, north}, "r", NewsMove::None},
        {"no key", {1, 1, north}, {1, 1, north}, "", NewsMove::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(moveMade(c.before, c.after, c.key), c.move) << c.name;
}

TEST(KeyCodeFromString, EventKeyFieldsAsCodes) {
    EXPECT_EQ(keyCodeFromString("r"), 'r');
    // A single byte with the high bit set becomes a negative code, because it is read as a signed
    // char. keyStringFromCode below turns that code back into the same one-byte string.
    EXPECT_EQ(keyCodeFromString("\x82"), static_cast<signed char>(0x82)) << "as the queue holds it";
    // Two-byte keys led by the extended prefix map through extendedKey. An empty string, or any
    // other two-byte string, gives noKey.
    EXPECT_EQ(keyCodeFromString("\xFFH"), extendedKey('H'));
    EXPECT_EQ(keyCodeFromString(""), noKey);
    EXPECT_EQ(keyCodeFromString("ab"), noKey) << "no key press gives two characters";
    EXPECT_EQ(keyStringFromCode(keyCodeFromString("\x82")), "\x82");
}

}  // namespace
}  // namespace drusk
