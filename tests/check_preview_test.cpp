// drusk-check --preview: every event's frame equal, pixel for pixel, to the
// frame the game composes from the same files, and the map and the page
// beside them.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>

#include "audio_support.h"
#include "castle_writer.h"
#include "formats/bmp_writer.h"
#include "game/frame.h"
#include "game/game_data.h"
#include "game/view_pictures.h"
#include "game_screen.h"
#include "run_program.h"
#include "screen/bitmap.h"
#include "screen/image.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "temp_dir.h"

namespace drusk {
namespace {

using testing::ProgramRun;
using testing::readFile;
using testing::runProgram;
using testing::TempDir;

constexpr uint32_t overlayColour = 0xFFC02010;
const KeyString upKey = "\xFFH";

// The eight map lines put rooms at column 0, 1 and 2 of row 0, column 2 of row 1, and columns 2
// and 3 of row 2. The start line the case gives follows them as the ninth line, and the event
// records come after it.
std::string mapLines(const std::string& start) {
    return "1,1,1,0,0,0\n0,0,1,0,0,0\n0,0,1,1,0,0\n0,0,0,0,0,0\n0,0,0,0,0,0\n0,0,0,0,0,0\n"
           "0,0,0,0,0,0\n0,0,0,0,0,0\n" +
           start + "\n";
}

// The game-over picture: magenta, see-through, above; a red band below.
void writeGameOver(const std::string& path) {
    // Every pixel starts as maskColour. The loop then paints from index 640 * 300 to the end, so
    // rows 0 to 299 are the see-through part and rows 300 to 479 are the band.
    std::vector<uint32_t> colours(640 * 480, maskColour);
    for (size_t i = 640 * 300; i < colours.size(); ++i)
        colours[i] = overlayColour;
    BmpFormat format;
    BmpPicture picture;
    // An ASSERT in this helper leaves only the helper. The failure is still recorded against the
    // running test.
    ASSERT_TRUE(pictureFromColours(640, 480, colours, format, picture));
    ASSERT_TRUE(writeBmpFile(path, picture, format));
}

// One castle for the parameterised test. name becomes the test's suffix, gameText is the whole
// game.txt, and keys holds one key per event slot. The size of keys also sets how many slots are
// compared.
struct PreviewCase {
    const char* name;
    std::string gameText;
    std::vector<KeyString> keys;  // the key the player presses, by slot
};

// Each case writes its events in slot order. The slot index used in the test is the position of
// the key in keys.
std::vector<PreviewCase> previewCases() {
    return {
        {"ArrivalKeyAndFatal",
         mapLines("0,0,3") +
             "' arrival\n0,0,e,_,-,Welcome.^Second line.\n' note\n0,1,n,r,chime,A note.\n"
             "' pit\n2,3,e,_%,-,You fall.\n",
         {upKey, "r", upKey}},
        // The first frame at a start that is no room lies over the title.
        {"StartThatIsNoRoom",
         mapLines("0,1,3") + "' start\n1,0,e,_,-,Nowhere to stand.\n",
         {upKey}},
        // A key that never fires: the frame shows what pressing it shows.
        {"CapitalKey", mapLines("0,0,3") + "' never\n0,0,e,K,-,Never shown.\n", {"K"}},
    };
}

// The game's state as start-up leaves it; the test gives the images back.
struct GameSide {
    // Filled by loadGameData from the same game.txt the checker reads.
    GameData data;
    // Indexed [column][row][facing]; loadViews fills it and the destructor frees every entry.
    ViewImageTable views;
    // The castle's directory, used to build each picture path.
    std::string dir;
    // The game-over overlay, created and loaded in the test and freed in the destructor.
    Image* gameOver = nullptr;
    GameSide() = default;
    // The destructor frees the images, so a copy would free them a second time.
    GameSide(const GameSide&) = delete;
    GameSide& operator=(const GameSide&) = delete;
    // Every entry of the table goes to destroyImage, whether loadViews filled it or not.
    ~GameSide() {
        for (auto& column : views.images)
            for (auto& row : column)
                for (Image* image : row)
                    destroyImage(image);
        destroyImage(gameOver);
    }
};

// The callback handed to loadGameData along with &side. For each column and row it is called with,
// it makes one 640 by 480 image for every facing from north to east.
void loadViews(int32_t column, int32_t row, void* context) {
    auto& side = *static_cast<GameSide*>(context);
    for (Facing facing = north; facing <= east; ++facing) {
        Image* image = createImage(640, 480);
        // The image is stored before it is loaded, so the destructor frees it even when loadBitmap
        // finds no file.
        side.views.images[column][row][facing] = image;
        loadBitmap(side.dir + "/" + viewPictureName(column, row, facing), image);
    }
}

// The frame the game shows: play begins on the title, the player stands at
// the event and presses the key; a fatal event waits for one more key.
std::vector<uint32_t> gameFrame(const GameSide& side, const Image* gameOver, int slot,
                                const KeyString& key) {
    // The screen is the in-memory one that SetUp opened.
    Screen& screen = *currentScreen();
    // The drawing page is cleared to opaque black before every slot. Where the title or a view
    // does not cover it, the page shows black, as at the first start, and not the previous slot's
    // frame.
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x)
            screenRow(screen, screen.drawingPage, y)[x] = 0xFF000000;
    loadBitmap(side.dir + "/img/titlecard.bmp", nullptr);
    const GameEvent& e = side.data.events.slots[slot];
    // A fatal event waits for one more key, so a space is queued first and composeFrame finds it
    // instead of waiting.
    if (e.fatal) pushKey(' ');
    // The player stands on the event's own cell and facing.
    FrameInputs inputs{&side.data, &side.views, gameOver, {e.column, e.row, e.facing}};
    // A pending redraw makes composeFrame draw the whole view, as on the first frame of play.
    uint8_t redrawPending = 1;
    composeFrame(inputs, key, redrawPending);
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x)
            pixels.push_back(screenRow(screen, screen.drawingPage, y)[x] & 0xFFFFFF);
    return pixels;
}

// Decodes a PNG file, forcing three channels whatever the file holds, and packs each pixel as
// 0xRRGGBB. It returns an empty vector when decoding fails.
std::vector<uint32_t> pngPixels(const std::string& path, int& width, int& height) {
    std::string png = readFile(path);
    int channels = 0;
    stbi_uc* decoded =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                              static_cast<int>(png.size()), &width, &height, &channels, 3);
    std::vector<uint32_t> pixels;
    if (!decoded) return pixels;
    // For example, the bytes 0xC0, 0x20, 0x10 pack to 0xC02010, which is overlayColour without its
    // top byte.
    for (int i = 0; i < width * height; ++i)
        pixels.push_back(static_cast<uint32_t>(decoded[i * 3]) << 16 |
                         static_cast<uint32_t>(decoded[i * 3 + 1]) << 8 | decoded[i * 3 + 2]);
    stbi_image_free(decoded);
    return pixels;
}

class CheckPreview : public ::testing::TestWithParam<PreviewCase> {
  protected:
    // Each test draws on a fresh in-memory game screen, and TearDown closes it.
    void SetUp() override { ASSERT_EQ(openGameMemoryScreen(), 0); }
    void TearDown() override { closeScreen(); }
};

TEST_P(CheckPreview, FramesAreTheGamesPixelForPixel) {
    const PreviewCase& c = GetParam();
    TempDir castle, preview;
    ASSERT_TRUE(testing::writeCastle(castle.path(), c.gameText));
    // The overlay is written with a known band, so a fatal frame shows a colour the test can look
    // for.
    writeGameOver(castle.path() + "/img/gameover.bmp");
    // Only the first case plays chime. The file keeps that case free of a missing-sound finding.
    castle.write("sfx/chime.ogg", testing::toneOggBytes({}));
    ProgramRun run = runProgram(DRUSK_CHECK_BINARY, castle.path(), {}, 60,
                                {"--preview", preview.path(), castle.path()});
    // Status 2 means the castle could not be checked at all. Statuses 0 and 1 both produce a
    // preview, and CapitalKey carries an error.
    ASSERT_NE(run.exitStatus, 2) << run.err;

    GameSide side;
    side.dir = castle.path();
    FieldReader reader;
    ASSERT_EQ(open(reader, castle.path() + "/game.txt"), 0);
    // The game's own loader reads the castle, so the expected frames come from the same data as
    // the game's.
    loadGameData(reader, side.data, loadViews, &side);
    side.gameOver = createImage(640, 480);
    loadBitmap(castle.path() + "/img/gameover.bmp", side.gameOver);

    for (size_t slot = 0; slot < c.keys.size(); ++slot) {
        char name[32];
        // %02zu gives event-00.png, event-01.png and so on, the names the checker writes.
        std::snprintf(name, sizeof name, "/event-%02zu.png", slot);
        int width = 0, height = 0;
        std::vector<uint32_t> shown = pngPixels(preview.path() + name, width, height);
        // Size is checked before the comparison, which indexes shown by every pixel of expected.
        ASSERT_EQ(width, 640) << name;
        ASSERT_EQ(height, 480) << name;
        std::vector<uint32_t> expected =
            gameFrame(side, side.gameOver, static_cast<int>(slot), c.keys[slot]);
        size_t differing = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            differing += shown[i] != expected[i];
        EXPECT_EQ(differing, 0u) << name;
        // Equal frames alone would pass if both sides lacked the overlay. Pixel 640 * 350 + 320 is
        // row 350, column 320, inside the band that starts at row 300.
        if (side.data.events.slots[slot].fatal) {
            EXPECT_EQ(shown[640 * 350 + 320], overlayColour & 0xFFFFFF) << "no overlay in " << name;
        }
    }
    // There must be no frame far past the last slot. With three keys this looks for event-13.png,
    // since to_string does not pad.
    EXPECT_FALSE(std::filesystem::exists(preview.path() + "/event-" +
                                         std::to_string(c.keys.size() + 10) + ".png"));
    int width = 0, height = 0;
    // The map only has to decode to a non-empty picture.
    EXPECT_FALSE(pngPixels(preview.path() + "/map.png", width, height).empty());
    std::string page = readFile(preview.path() + "/index.html");
    // The page links every event's frame by name.
    for (size_t slot = 0; slot < c.keys.size(); ++slot) {
        char name[32];
        std::snprintf(name, sizeof name, "event-%02zu.png", slot);
        EXPECT_NE(page.find(name), std::string::npos) << name;
    }
}

// An event in no room is never seen: its frame says so instead of showing
// the title, and the page marks it; a sound finding stands beside the event
// that plays the sound.
TEST(CheckPreviewPage, NeverFiringEventsMarkedAndSoundsBesideTheirEvent) {
    TempDir castle, preview;
    // Slot 0 sits at row 5, column 5, where there is no room. Slot 1 plays bang, and the test
    // writes no sfx/bang.ogg.
    ASSERT_TRUE(testing::writeCastle(
        castle.path(), mapLines("0,0,3") + "' nowhere\n5,5,e,_,-,Never seen.\n' loud\n0,0,e,_,"
                                           "bang,Bang.\n"));
    ProgramRun run = runProgram(DRUSK_CHECK_BINARY, castle.path(), {}, 60,
                                {"--preview", preview.path(), castle.path()});
    // Status 1 comes from the event in no room, which is an error.
    ASSERT_EQ(run.exitStatus, 1) << run.err;
    int width = 0, height = 0;
    std::vector<uint32_t> nowhere = pngPixels(preview.path() + "/event-00.png", width, height);
    ASSERT_EQ(nowhere.size(), 640u * 480u);
    // The first pixel of the never-firing frame has this fixed colour instead of the title's.
    EXPECT_EQ(nowhere[0], 0x202020u);
    std::string page = readFile(preview.path() + "/index.html");
    size_t first = page.find("<section id=\"slot-0\">");
    size_t second = page.find("<section id=\"slot-1\">");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // Each slot's part of the page runs from its section up to the next one. Slot 1, the last,
    // runs to the end of the page.
    std::string slot0 = page.substr(first, second - first);
    std::string slot1 = page.substr(second);
    EXPECT_NE(slot0.find("NEVER FIRES: the event's cell"), std::string::npos) << slot0;
    EXPECT_NE(slot1.find("sfx/bang.ogg: warning: missing"), std::string::npos) << slot1;
    // The never-fires mark belongs to slot 0 only.
    EXPECT_EQ(slot1.find("NEVER FIRES"), std::string::npos) << slot1;
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Castles, CheckPreview, ::testing::ValuesIn(previewCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace drusk
