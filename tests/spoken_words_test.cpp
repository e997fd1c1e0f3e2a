// The words the game says of each scene, from the news and the map.
#include "game/spoken_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drusk {
namespace {

// Rooms: a cross around (2,2) — (2,1), (1,2), (3,2), (2,3) — and (0,0) alone
// in its corner.
RoomMap crossMap() {
    RoomMap map;
    map.cells[0][0] = 1;
    map.cells[2][2] = 1;
    map.cells[1][2] = 1;
    map.cells[2][1] = 1;
    map.cells[2][3] = 1;
    map.cells[3][2] = 1;
    return map;
}

struct PlaceCase {
    PlayerState player;
    const char* wayAhead;
    const char* place;
};

TEST(SpokenWords, WayAheadAndPlaceFollowTheMapInEveryFacing) {
    RoomMap map = crossMap();
    // (2,2) is open all round; (2,1) only behind it, whichever way the
    // player faces; (0,0) is shut in, the grid's edge a wall too.
    const PlaceCase cases[] = {
        {{2, 2, north},
         "North. A passage ahead; passages left and right.",
         "Row 3, column 3, facing north. Passages all around."},
        {{2, 1, north},
         "North. A wall ahead; walls left and right.",
         "Row 2, column 3, facing north. A passage behind; walls ahead, left and right."},
        {{2, 1, south},
         "South. A passage ahead; walls left and right.",
         "Row 2, column 3, facing south. A passage ahead; walls left, right and behind."},
        {{2, 1, east},
         "East. A wall ahead; a wall left, a passage right.",
         "Row 2, column 3, facing east. A passage right; walls ahead, left and behind."},
        {{2, 1, west},
         "West. A wall ahead; a passage left, a wall right.",
         "Row 2, column 3, facing west. A passage left; walls ahead, right and behind."},
        {{1, 2, east},
         "East. A passage ahead; walls left and right.",
         "Row 3, column 2, facing east. A passage ahead; walls left, right and behind."},
        {{0, 0, west},
         "West. A wall ahead; walls left and right.",
         "Row 1, column 1, facing west. Walls all around."},
        // A castle may start the player facing any number: such a player
        // turns and steps nowhere, so no way is open.
        {{2, 2, INT32_MAX},
         "A wall ahead; walls left and right.",
         "Row 3, column 3. Walls all around."},
        {{2, 2, INT32_MIN},
         "A wall ahead; walls left and right.",
         "Row 3, column 3. Walls all around."},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.place);
        EXPECT_EQ(wayAheadPhrase(map, c.player), c.wayAhead);
        EXPECT_EQ(placePhrase(map, c.player), c.place);
    }
}

TEST(SpokenWords, MessagesPauseAtTheirLineBreaksInUnicode) {
    struct Case {
        std::string panel;
        std::string said;
    };
    const Case cases[] = {
        {"Hello^World", "Hello. World"},
        {"Stop!^Who goes there?^A friend", "Stop! Who goes there? A friend"},
        {"^^  One line  ^^", "One line"},
        {"Caf\x82 au lait", "Caf\xC3\xA9 au lait"},  // code page 437's e acute
        {"Tab\there", "Tab here"},
        {"", ""},
        {"^", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel);
        EXPECT_EQ(spokenMessage(c.panel), c.said);
    }
}

TEST(SpokenWords, TitleAndGameOver) {
    EXPECT_EQ(titlePhrase("Stone Keep"), "Stone Keep. Press any key to start.");
    EXPECT_EQ(titlePhrase(""), "Press any key to start.");
    EXPECT_EQ(gameOverPhrase("A trap!"), "Game over. A trap! Press any key.");
    EXPECT_EQ(gameOverPhrase("You fell"), "Game over. You fell. Press any key.");
    EXPECT_EQ(gameOverPhrase(""), "Game over. Press any key.");
}

PlayerNews news(NewsScene scene, NewsMove move, PlayerState player, const char* message,
                bool fromEvent) {
    PlayerNews n;
    n.scene = scene;
    n.move = move;
    n.column = player.column;
    n.row = player.row;
    n.facing = player.facing;
    n.message = message;
    n.messageFromEvent = fromEvent;
    return n;
}

// A walk's scenes one after another: what is said now, and whether the
// view's description follows.
TEST(SpokenWords, AWalkSaysEachMoveAndEachNewMessage) {
    RoomMap map = crossMap();
    struct Step {
        PlayerNews news;
        const char* now;
        bool describe;
    };
    const Step walk[] = {
        {news(NewsScene::Title, NewsMove::None, {}, "", false), "Keep. Press any key to start.",
         false},
        // Where play starts: the way ahead, the welcome line, the view.
        {news(NewsScene::Playing, NewsMove::None, {2, 1, south}, "Welcome", false),
         "South. A passage ahead; walls left and right. Welcome", true},
        // The same message again is not said again.
        {news(NewsScene::Playing, NewsMove::Stepped, {2, 2, south}, "Welcome", false),
         "South. A passage ahead; passages left and right.", true},
        {news(NewsScene::Playing, NewsMove::Turned, {2, 2, east}, "Welcome", false),
         "East. A passage ahead; passages left and right.", true},
        {news(NewsScene::Playing, NewsMove::Stepped, {3, 2, east}, "A door^Locked", true),
         "East. A wall ahead; walls left and right. A door. Locked", true},
        // An event's message is said each time it shows.
        {news(NewsScene::Playing, NewsMove::Blocked, {3, 2, east}, "A door^Locked", true),
         "A wall. A door. Locked", false},
        {news(NewsScene::Playing, NewsMove::None, {3, 2, east}, "Welcome", false), "Welcome",
         false},
        {news(NewsScene::Playing, NewsMove::None, {3, 2, east}, "Welcome", false), "", false},
        {news(NewsScene::GameOver, NewsMove::Turned, {3, 2, north}, "Eaten", true),
         "Game over. Eaten. Press any key.", false},
        // After the title the start is told again.
        {news(NewsScene::Title, NewsMove::None, {}, "", false), "Keep. Press any key to start.",
         false},
        {news(NewsScene::Playing, NewsMove::None, {2, 1, south}, "Welcome", false),
         "South. A passage ahead; walls left and right. Welcome", true},
    };
    SpokenMemory memory;
    int index = 0;
    for (const Step& step : walk) {
        SCOPED_TRACE("step " + std::to_string(index++));
        SceneWords words = sceneWords(step.news, map, "Keep", memory);
        EXPECT_EQ(words.now, step.now);
        EXPECT_EQ(words.describeView, step.describe);
    }
}

TEST(SpokenWords, RepeatAndPlaceAreTheFramesOwn) {
    RoomMap map = crossMap();
    SpokenMemory memory;
    SceneWords words =
        sceneWords(news(NewsScene::Playing, NewsMove::Blocked, {2, 1, north}, "Hi^there", true),
                   map, "Keep", memory);
    EXPECT_EQ(words.message, "Hi. there");
    EXPECT_EQ(words.place,
              "Row 2, column 3, facing north. A passage behind; walls ahead, left and right.");
}

}  // namespace
}  // namespace drusk
