#include "game/frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "allocation_probe.h"
#include "game_screen.h"
#include "screen/draw.h"
#include "screen/font.h"
#include "screen/keyboard.h"
#include "screen/player_news.h"
#include "screen/screen.h"
#include "temp_dir.h"
#include "textin/field_reader.h"

namespace drusk {
namespace {

constexpr Colour white = 0xFFFFFFFF;

uint32_t rgbOf(Colour c) {
    return c & 0x00FFFFFF;
}

class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(openGameMemoryScreen(), 0);
        data.map.cells[0][0] = 1;
        data.map.cells[0][1] = 1;
        data.map.cells[1][1] = 1;
        view = createImage(640, 480);
        for (uint32_t y = 0; y < 480; ++y) {
            for (uint32_t x = 0; x < 640; ++x)
                imageRow(view, y)[x] = white;
        }
        views.images[0][0][north] = view;
        gameOver = createImage(640, 480);
        for (uint32_t x = 0; x < 640; ++x)
            imageRow(gameOver, 200)[x] = 0xFF123456;
    }
    void TearDown() override {
        closeScreen();
        destroyImage(view);
        destroyImage(gameOver);
    }

    Colour pixel(int x, int y) const { return screenRow(*currentScreen(), 0, y)[x]; }

    FrameResult compose(PlayerState player, const std::string& key = "") {
        FrameInputs inputs{&data, &views, gameOver, player};
        redrawPending = 1;
        return composeFrame(inputs, key, redrawPending);
    }

    GameData data;
    ViewImageTable views;
    Image* view = nullptr;
    Image* gameOver = nullptr;
    uint8_t redrawPending = 0;
};

TEST_F(FrameTest, LayersOverAViewPicture) {
    ASSERT_EQ(compose({0, 0, north}), FrameResult::Complete);
    EXPECT_EQ(redrawPending, 0);
    EXPECT_EQ(currentScreen()->lockCount, 0);
    // The player's cell: yellow, alpha 140, over white.
    EXPECT_EQ(rgbOf(pixel(5, 5)), 0xFFFF73u);
    EXPECT_EQ(rgbOf(pixel(13, 13)), 0xFFFF73u);
    // A room: blue, alpha 128, over white.
    EXPECT_EQ(rgbOf(pixel(15, 15)), 0x7F7FFFu);
    // No room: black, alpha 128, over white.
    EXPECT_EQ(rgbOf(pixel(25, 5)), 0x7F7F7Fu);
    // The one-pixel gaps and the rest of the view stay white.
    EXPECT_EQ(pixel(14, 5), white);
    EXPECT_EQ(pixel(64, 84), white);
    EXPECT_EQ(pixel(300, 399), white);
    // The panel over white, where no glyph pixel is.
    EXPECT_EQ(rgbOf(pixel(639, 479)), 0x373737u);
    EXPECT_EQ(rgbOf(pixel(0, 400)), 0x373737u);
}

TEST_F(FrameTest, WelcomeLineGlyphs) {
    compose({0, 0, north}, "z");  // with a key, the empty slots here do not match
    const std::string line = welcomeLine;
    ASSERT_LE(5 + 8 * line.size(), 640u) << "the whole line fits on the screen";
    for (size_t k = 0; k < line.size(); ++k) {
        const uint8_t* glyph = screenFont[static_cast<uint8_t>(line[k])];
        for (int r = 0; r < 8; ++r) {
            for (int i = 0; i < 8; ++i) {
                bool set = glyph[r] & (0x80 >> i);
                Colour expected = set ? white : 0xFF373737;
                ASSERT_EQ(rgbOf(pixel(5 + 8 * static_cast<int>(k) + i, 405 + r)), rgbOf(expected))
                    << "character " << k << " row " << r << " column " << i;
            }
        }
    }
}

TEST_F(FrameTest, PlayerCellIsYellowEvenWithoutARoom) {
    // Column 2, row 0 is no room and has no picture: the layers blend over
    // the opaque black of the fresh screen.
    compose({2, 0, north});
    EXPECT_EQ(rgbOf(pixel(25, 5)), 0x8B8B00u);
    EXPECT_EQ(rgbOf(pixel(5, 5)), 0x00007Fu);  // a room, blue over black
    EXPECT_EQ(rgbOf(pixel(300, 200)), 0u);
}

TEST_F(FrameTest, WithoutAPictureTheLayersDeepenOverThePreviousFrame) {
    compose({0, 0, north});  // white view below everything
    compose({2, 0, north});  // no picture: blends over the first frame
    // The no-room square was 0x7F grey; now the yellow of the player's cell
    // blends over it.
    EXPECT_EQ(rgbOf(pixel(25, 5)), 0xC5C539u);
    // The view area outside the minimap keeps the first frame.
    EXPECT_EQ(pixel(300, 200), white);
    // The panel blends twice: 0x37 then 0x0C.
    EXPECT_EQ(rgbOf(pixel(639, 479)), 0x0C0C0Cu);
}

TEST_F(FrameTest, EventTextReplacesTheWelcomeLine) {
    data.events.slots[0] = GameEvent{0, 0, north, "a", "A^", 0, "-"};
    compose({0, 0, north}, "a");
    const uint8_t* glyph = screenFont[static_cast<uint8_t>('A')];
    for (int i = 0; i < 8; ++i) {
        bool set = glyph[0] & (0x80 >> i);
        EXPECT_EQ(pixel(5 + i, 405), set ? white : 0xFF373737) << i;
    }
    // Where the welcome line's second character would be, only the panel.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rgbOf(pixel(13 + i, 405 + 2)), 0x373737u);
}

TEST_F(FrameTest, AnEmptySlotAtTheNorthWestCornerAnswersNoKey) {
    // Slots no record reached are at column 0, row 0, facing north with an
    // empty key: they match a frame composed without a key press there.
    data.events.slots[3] = GameEvent{0, 0, north, "_", "Dead", 1, ""};
    EXPECT_EQ(compose({0, 0, north}), FrameResult::Complete);
    EXPECT_EQ(rgbOf(pixel(5, 405)), 0x373737u) << "slot 0 matched: no welcome line";
    pushKey('x');  // ends the game-over wait
    EXPECT_EQ(compose({0, 0, north}, "q"), FrameResult::Fatal)
        << "with a key pressed, the empty slots no longer match and slot 3 fires";
}

TEST_F(FrameTest, EmptyEventTextStillHidesTheWelcomeLine) {
    data.events.slots[0] = GameEvent{0, 0, north, "_", "", 0, "-"};
    compose({0, 0, north});
    for (int x = 0; x < 640; ++x) {
        for (int y = 400; y < 480; ++y)
            ASSERT_EQ(rgbOf(pixel(x, y)), 0x373737u);
    }
}

// Drawing stops at what the screen can show; what it shows must be what
// drawing every line in full shows, down to the cut-off tenth line and the
// cut-off 80th character.
TEST_F(FrameTest, ALongMessageShowsWhatDrawingItAllWouldShow) {
    std::string text;
    std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i) {
        std::string line;
        for (int k = 0; k < 100 + i; ++k) {
            char c = static_cast<char>(0x21 + (i * 7 + k) % 0x5E);
            line.push_back(c == '^' ? '#' : c);
        }
        lines.push_back(line);
        text += line + "^";
    }
    text += std::string(1 << 20, '^');  // a million empty lines that cannot be seen
    data.events.slots[0] = GameEvent{0, 0, north, "_", "", 0, "-"};
    compose({0, 0, north});
    for (size_t i = 0; i < lines.size(); ++i)
        drawText(5, 405 + 8 * static_cast<float>(i), lines[i], white);
    std::vector<Colour> expected(screenRow(*currentScreen(), 0, 0),
                                 screenRow(*currentScreen(), 0, 0) + 640 * 480);

    data.events.slots[0].text = text;
    compose({0, 0, north});
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(pixel(x, y), expected[static_cast<size_t>(y) * 640 + x]) << x << ", " << y;
    }
}

// What the loader keeps of a message line draws every pixel the whole line
// draws.
TEST_F(FrameTest, AMessageAsTheLoaderKeepsItDrawsLikeTheWholeLine) {
    std::string text;
    for (int i = 0; i < 12; ++i) {
        for (int k = 0; k < 78 + 2 * i; ++k)
            text.push_back(static_cast<char>(0x21 + (i * 5 + k) % 0x3D));  // below '^'
        text += i % 3 == 2 ? "^^" : "^";
    }
    testing::TempDir dir;
    FieldReader reader;
    ASSERT_EQ(open(reader, dir.write("line.txt", text + "\n")), 0);
    std::string kept = readRestOfLine(reader, visibleMessage);
    close(reader);
    EXPECT_LT(kept.size(), text.size());
    EXPECT_LE(kept.size(), size_t{10 * 81});

    data.events.slots[0] = GameEvent{0, 0, north, "_", text, 0, "-"};
    compose({0, 0, north});
    std::vector<Colour> whole(screenRow(*currentScreen(), 0, 0),
                              screenRow(*currentScreen(), 0, 0) + 640 * 480);
    data.events.slots[0].text = kept;
    compose({0, 0, north});
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(pixel(x, y), whole[static_cast<size_t>(y) * 640 + x]) << x << ", " << y;
    }
}

// However long a message is, a frame draws only what the screen can show
// and asks for no block of memory near the message's size: a copy of a
// line, or a list of every line, would be one.
TEST_F(FrameTest, AHugeMessageIsDrawnWithoutCopyingIt) {
    constexpr size_t hugeBytes = 50u << 20;
    constexpr size_t smallBlock = 64 * 1024;
    struct Case {
        const char* name;
        std::string before;  // then hugeBytes of the filler
        char filler;
    };
    const Case cases[] = {
        {"a second line of 50 MB", "^Woo", 'o'},
        {"50 MB of carets", "", '^'},
        {"a line of 50 MB below the ten shown", std::string(10, '^'), 'o'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data.events.slots[0] = GameEvent{0, 0, north, "_", "", 0, "-"};
        data.events.slots[0].text = c.before + std::string(hugeBytes, c.filler);
        testing::resetAllocationProbe();
        compose({0, 0, north});
        EXPECT_LE(testing::largestAllocation(), smallBlock);
    }
}

TEST_F(FrameTest, FatalEventLaysTheOverlayAndWaitsForAKey) {
    data.events.slots[0] = GameEvent{0, 0, north, "_", "Dead", 1, ""};
    pushKey('x');  // ends the wait for a key at once
    EXPECT_EQ(compose({0, 0, north}), FrameResult::Fatal);
    EXPECT_EQ(redrawPending, 1) << "a fatal frame is not finished";
    EXPECT_EQ(currentScreen()->lockCount, 0);
    EXPECT_EQ(pixel(100, 200), 0x00123456u) << "overlay pixels arrive with alpha 0";
    EXPECT_EQ(pixel(100, 201), white) << "mask-coloured pixels leave the frame";
    EXPECT_EQ(pollKey(), "") << "the key that ended the wait is taken";
}

// What the page and speech are told of each frame: one news per frame, its
// scene, message and the keys the room answers, told by the time the frame
// waits for the game-over key.
struct HeardNews {
    NewsScene scene;
    std::string message;
    bool fromEvent;
    std::vector<KeyCode> keys;
    bool anyKey;
    NewsMove move;
};

void hear(const PlayerNews& news, void* context) {
    auto* heard = static_cast<std::vector<HeardNews>*>(context);
    heard->push_back({news.scene, std::string(news.message), news.messageFromEvent,
                      std::vector<KeyCode>(news.keys, news.keys + news.keyCount), news.anyKeyEvent,
                      news.move});
}

TEST_F(FrameTest, EachFrameTellsItsNews) {
    data.events.slots[0] = GameEvent{1, 0, west, "r", "Read^it", 0, "-"};
    data.events.slots[1] = GameEvent{1, 0, west, "\xFFH", "Up", 0, "-"};
    data.events.slots[2] = GameEvent{1, 0, west, "r", "Again", 0, "-"};
    data.events.slots[3] = GameEvent{1, 0, south, "_", "Dead", 1, ""};
    data.events.slots[4] = GameEvent{1, 0, south, "z", "Never", 0, "-"};
    std::vector<HeardNews> heard;
    ASSERT_TRUE(addNewsListener(hear, &heard));
    compose({1, 0, west});
    compose({1, 0, west}, "R");
    pushKey('x');  // ends the game-over wait
    compose({1, 0, south});
    removeNewsListener(hear, &heard);
    compose({1, 0, west});
    ASSERT_EQ(heard.size(), 3u) << "one news a frame, none once the listener is gone";

    EXPECT_EQ(heard[0].scene, NewsScene::Playing);
    EXPECT_EQ(heard[0].message, welcomeLine);
    EXPECT_FALSE(heard[0].fromEvent);
    EXPECT_EQ(heard[0].keys, (std::vector<KeyCode>{'r', extendedKey('H')}))
        << "each key once, in the order the events are looked at";
    EXPECT_FALSE(heard[0].anyKey);

    EXPECT_EQ(heard[1].message, "Read^it");
    EXPECT_TRUE(heard[1].fromEvent);

    EXPECT_EQ(heard[2].scene, NewsScene::GameOver);
    EXPECT_EQ(heard[2].message, "Dead");
    EXPECT_EQ(heard[2].keys, std::vector<KeyCode>{'z'});
    EXPECT_TRUE(heard[2].anyKey);
}

}  // namespace
}  // namespace drusk
