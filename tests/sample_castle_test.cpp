// The sample castle that the build lays out beside the program, read by the
// game's own loaders: the game file by loadGameData, the pictures by
// loadBitmap, the sounds and music by the mixer. And the generator behind
// it writes the same bytes on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "audio/mixer.h"
#include "game/event_rules.h"
#include "game/game_data.h"
#include "game/view_pictures.h"
#include "game_screen.h"
#include "run_program.h"
#include "screen/bitmap.h"
#include "screen/image.h"
#include "screen/screen.h"
#include "temp_dir.h"
#include "tools/castle/castle_plan.h"

namespace drusk {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

// The build supplies this as a compile-time definition naming the directory where it laid out the
// castle.
const std::string castleDir = DRUSK_CASTLE_DIR;

// roomCells holds the cells that loadGameData passed to its callback, in call order.
struct LoadedCastle {
    GameData data;
    std::vector<std::pair<int32_t, int32_t>> roomCells;  // as the loader reported them
};

// loadCastle passes this callback to loadGameData with the LoadedCastle as its context, and each
// call appends one cell.
void recordRoom(int32_t column, int32_t row, void* context) {
    static_cast<LoadedCastle*>(context)->roomCells.emplace_back(column, row);
}

// If opening fails, only a non-fatal failure is recorded and loading still runs, so the later
// checks report on whatever was read. The object lives on the heap, so the context pointer stays
// valid across the call.
std::unique_ptr<LoadedCastle> loadCastle() {
    auto castle = std::make_unique<LoadedCastle>();
    FieldReader reader;
    EXPECT_EQ(open(reader, castleDir + "/game.txt"), 0) << castleDir;
    loadGameData(reader, castle->data, recordRoom, castle.get());
    return castle;
}

// The number of events in the generator's own plan. GameFileLoadsAsPlanned checks that they fill
// slots 0 to n-1 in order.
int filledSlots() {
    return static_cast<int>(castle::vezozaDrusk().events.size());
}

// The rooms a player can walk to from the start.
std::set<std::pair<int, int>> reachableRooms(const GameData& data) {
    // A depth-first flood fill over four neighbours. The start cell is seeded without a check of
    // its own cell, and GameFileLoadsAsPlanned checks that separately.
    std::set<std::pair<int, int>> seen{{data.start.column, data.start.row}};
    std::vector<std::pair<int, int>> todo(seen.begin(), seen.end());
    while (!todo.empty()) {
        auto [column, row] = todo.back();
        todo.pop_back();
        const int steps[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
        for (const auto& step : steps) {
            int c = column + step[0], r = row + step[1];
            // Neighbours outside the grid and cells that hold 0 are not rooms and are skipped.
            if (c < 0 || c >= mapColumns || r < 0 || r >= mapRows || data.map.cells[r][c] == 0)
                continue;
            // insert().second is true only the first time, so each cell is queued once and the
            // loop ends.
            if (seen.insert({c, r}).second) todo.push_back({c, r});
        }
    }
    return seen;
}

// Splits on CRLF only, so a bare '\n' stays inside a line. A final CRLF adds no empty entry:
// "a\r\nb\r\n" gives {"a", "b"}, but "a\r\n\r\n" gives {"a", ""}.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end; (end = text.find("\r\n", begin)) != std::string::npos; begin = end + 2)
        lines.push_back(text.substr(begin, end - begin));
    if (begin < text.size()) lines.push_back(text.substr(begin));
    return lines;
}

TEST(SampleCastle, GameFileIsLaidOutInReadingOrder) {
    std::vector<std::string> lines = splitLines(readFile(castleDir + "/game.txt"));
    // Eight map rows, one start line, then two lines per event. For example, 12 events make 9 + 24
    // = 33 lines, and a trailing blank line would make 34.
    ASSERT_EQ(lines.size(), 9u + 2u * filledSlots()) << "no blank line may follow the last event";
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(std::count(lines[row].begin(), lines[row].end(), ','), 5) << lines[row];
    // The start line has three fields.
    EXPECT_EQ(std::count(lines[8].begin(), lines[8].end(), ','), 2) << "start: " << lines[8];
    for (size_t i = 9; i < lines.size(); i += 2) {
        EXPECT_EQ(lines[i].substr(0, 2), "' ") << "a comment line before each event";
        // At least six comma-separated fields; more are accepted.
        EXPECT_GE(std::count(lines[i + 1].begin(), lines[i + 1].end(), ','), 5) << lines[i + 1];
    }
}

TEST(SampleCastle, GameFileLoadsAsPlanned) {
    const castle::CastlePlan& plan = castle::vezozaDrusk();
    auto castle = loadCastle();
    const GameData& data = castle->data;

    std::vector<std::pair<int32_t, int32_t>> rooms;
    for (int row = 0; row < mapRows; ++row) {
        for (int column = 0; column < mapColumns; ++column) {
            // Checks both directions: no room is missing, and no extra room appears.
            EXPECT_EQ(data.map.cells[row][column] != 0, castle::isRoom(plan, column, row))
                << "column " << column << " row " << row;
            if (castle::isRoom(plan, column, row)) rooms.emplace_back(column, row);
        }
    }
    // The scan runs row by row, so equality also requires the loader to report each room once and
    // in that order.
    EXPECT_EQ(castle->roomCells, rooms) << "pictures are loaded for exactly the rooms";
    EXPECT_GE(rooms.size(), 15u);
    EXPECT_LE(rooms.size(), 25u);
    // Both counts include only non-zero cells, so equal counts mean no room is cut off from the
    // start.
    EXPECT_EQ(reachableRooms(data).size(), rooms.size()) << "every room can be walked to";

    EXPECT_EQ(data.start.column, plan.startColumn);
    EXPECT_EQ(data.start.row, plan.startRow);
    EXPECT_EQ(data.start.facing, plan.startFacing);
    EXPECT_NE(data.map.cells[data.start.row][data.start.column], 0);

    // Stops before the loop could index slots beyond eventSlots.
    ASSERT_LE(filledSlots(), eventSlots);
    for (int i = 0; i < filledSlots(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        const castle::EventLine& line = plan.events[i];
        const GameEvent& event = data.events.slots[i];
        // A trailing '%' on the plan's key marks a fatal event. The loader must strip it and set
        // fatal, so "_%" loads as key "_" with fatal 1.
        bool fatal = !line.key.empty() && line.key.back() == '%';
        EXPECT_EQ(event.column, line.column);
        EXPECT_EQ(event.row, line.row);
        EXPECT_EQ(facingLetter(event.facing), line.facing);
        EXPECT_EQ(event.key, fatal ? line.key.substr(0, line.key.size() - 1) : line.key);
        EXPECT_EQ(event.fatal, fatal ? 1 : 0);
        EXPECT_EQ(event.sound, line.sound);
        EXPECT_EQ(event.text, line.text);
    }
    // Checked only when the table has a spare slot.
    if (filledSlots() < eventSlots) {
        const GameEvent& next = data.events.slots[filledSlots()];
        EXPECT_TRUE(next.key.empty() && next.text.empty() && next.sound.empty())
            << "the slot after the last event stays empty";
    }
}

// Each event can be seen: it stands in a room the player can reach, no
// earlier slot hides it, its lines fit the panel, and its sound exists.
TEST(SampleCastle, EveryEventFiresWhereTheGameFileSays) {
    auto castle = loadCastle();
    const GameData& data = castle->data;
    std::set<std::pair<int, int>> reachable = reachableRooms(data);
    auto mixer = std::make_unique<Mixer>();
    for (int i = 0; i < filledSlots(); ++i) {
        const GameEvent& event = data.events.slots[i];
        SCOPED_TRACE("event " + std::to_string(i) + ": " + event.text);
        EXPECT_TRUE(reachable.count({event.column, event.row})) << "not a reachable room";
        PlayerState there{event.column, event.row, event.facing};
        // A "_" event must answer every one of these inputs at its cell.
        if (event.key == "_") {
            // Arriving by a step or a turn, or pressing any other key there.
            for (const char* key : {"\xFFH", "\xFFK", "\xFFM", "\xFFP", "q"})
                EXPECT_EQ(findEvent(data.events, there, key), i);
        } else {
            ASSERT_EQ(event.key.size(), 1u);
            // A single-key event must also answer the upper-case form of its key.
            std::string upper(1, static_cast<char>(std::toupper(event.key[0])));
            EXPECT_EQ(findEvent(data.events, there, event.key), i);
            EXPECT_EQ(findEvent(data.events, there, upper), i) << "with Shift";
        }

        std::vector<std::string> lines = messageLines(event.text);
        // Limits of the message panel: nine lines of at most 79 characters.
        EXPECT_LE(lines.size(), 9u) << "lines below the ninth are cut off";
        for (const std::string& line : lines)
            EXPECT_LE(line.size(), 79u) << "wider than the panel: " << line;

        std::string sound = eventSoundName(event);
        if (!sound.empty()) {
            // noAudio means no stream could be made from the file.
            EXPECT_NE(mixerCreateStream(*mixer, castleDir + "/sfx/" + sound + ".ogg"), noAudio)
                << sound;
        }
    }
    mixerClear(*mixer);
}

TEST(SampleCastle, TheBookTheTrapAndTheExit) {
    auto castle = loadCastle();
    const EventTable& events = castle->data.events;

    // The book in the library is read with R; any other key there shows the
    // shelves, and so does arriving.
    PlayerState lectern{5, 2, east};
    int book = findEvent(events, lectern, "r");
    int shelves = findEvent(events, lectern, "x");
    ASSERT_NE(book, noEvent);
    ASSERT_NE(shelves, noEvent);
    EXPECT_EQ(events.slots[book].key, "r");
    EXPECT_EQ(events.slots[shelves].key, "_");
    // The ordering matters because the earlier slot would win: a "_" shelves event placed before
    // the book would also answer "r".
    EXPECT_LT(book, shelves) << "the any-key event would hide the book";
    EXPECT_EQ(findEvent(events, lectern, "\xFFH"), shelves);

    // The only fatal events: the pit, walked into forwards or backwards, with
    // the default death sound, and the way out with its own.
    std::map<std::tuple<int, int, int>, std::string> fatal;
    // Keyed by column, row and facing, so two fatal events on one cell facing one way would
    // collapse into one entry.
    for (int i = 0; i < filledSlots(); ++i) {
        const GameEvent& event = events.slots[i];
        if (event.fatal) fatal[{event.column, event.row, event.facing}] = eventSoundName(event);
    }
    std::map<std::tuple<int, int, int>, std::string> expected{
        {{5, 5, north}, "die"},
        {{5, 5, south}, "die"},
        {{2, 0, north}, "victory"},
    };
    EXPECT_EQ(fatal, expected);
}

// Only the low 24 bits are compared, so alpha does not matter.
bool isMagenta(Colour colour) {
    return (colour & 0x00FFFFFF) == (maskColour & 0x00FFFFFF);
}

class SampleCastlePictures : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(openGameMemoryScreen(), 0);
        image = createImage(640, 480);
        ASSERT_NE(image, nullptr);
    }
    void TearDown() override {
        destroyImage(image);
        closeScreen();
    }

    // Loads the picture into a fresh image; the number of magenta pixels.
    int loadCountingMagenta(const std::string& path) {
        // The image is prefilled with maskColour, so any pixel the loader leaves unwritten is
        // counted as magenta.
        for (uint32_t y = 0; y < 480; ++y)
            std::fill_n(imageRow(image, y), 640, maskColour);
        EXPECT_EQ(loadBitmap(path, image), Ok) << path;
        int magenta = 0;
        for (uint32_t y = 0; y < 480; ++y)
            magenta += static_cast<int>(
                std::count_if(imageRow(image, y), imageRow(image, y) + 640, isMagenta));
        return magenta;
    }

    Image* image = nullptr;
};

TEST_F(SampleCastlePictures, EveryRoomPictureLoadsWhole) {
    auto castle = loadCastle();
    std::set<std::pair<int, int>> storages;  // bit count, compression
    for (auto [column, row] : castle->roomCells) {
        for (Facing facing = north; facing <= east; ++facing) {
            std::string name = "/";
            name += viewPictureName(column, row, facing);
            EXPECT_EQ(loadCountingMagenta(castleDir + name), 0) << name;
            // In the BMP header, byte 28 starts the bit count and byte 30 starts the compression
            // field. Only the low byte of each is read, and 34 bytes cover both.
            std::string head = readFile(castleDir + name).substr(0, 34);
            ASSERT_EQ(head.size(), 34u);
            storages.insert({static_cast<uint8_t>(head[28]), static_cast<uint8_t>(head[30])});
        }
    }
    std::set<std::pair<int, int>> expected{{24, 0}, {8, 0}, {8, 1}};
    EXPECT_EQ(storages, expected) << "true colour, palette and run-length pictures";
}

TEST_F(SampleCastlePictures, TitleAndGameOverOverlay) {
    EXPECT_EQ(loadCountingMagenta(castleDir + "/img/titlecard.bmp"), 0);
    // The overlay's background lets the frame show through; only its banner
    // covers it.
    int magenta = loadCountingMagenta(castleDir + "/img/gameover.bmp");
    // More than half of the 307200 pixels, that is over 153600, must be magenta, but not all of
    // them.
    EXPECT_GT(magenta, 640 * 480 / 2);
    EXPECT_LT(magenta, 640 * 480);
    for (uint32_t y : {0u, 479u})
        for (uint32_t x : {0u, 639u})
            EXPECT_TRUE(isMagenta(imageRow(image, y)[x])) << "corner " << x << "," << y;
}

TEST(SampleCastle, MusicPlays) {
    auto mixer = std::make_unique<Mixer>();
    AudioHandle music = mixerLoadMusic(*mixer, castleDir + "/sfx/castletheme.mo3");
    ASSERT_NE(music, noAudio);
    mixerPlay(*mixer, music);
    // Two floats per frame.
    std::vector<float> chunk(2 * mixChunkFrames);
    float loudest = 0;
    // The number of chunks is about two seconds' worth and rounds down. For example, at 48000 Hz
    // with 1024-frame chunks the loop runs 96000 / 1024 = 93 times.
    for (int i = 0; i < defaultOutputRate * 2 / mixChunkFrames; ++i) {
        mixerRender(*mixer, chunk.data(), mixChunkFrames);
        for (float v : chunk)
            loudest = std::max(loudest, std::fabs(v));
    }
    EXPECT_GT(loudest, 0.05f) << "two seconds of the theme are not silent";
    mixerClear(*mixer);
}

// The files of a castle by their names relative to its directory; the
// build's stamp file is not part of it.
std::map<std::string, std::string> castleFiles(const std::string& dir) {
    // Reads game.txt plus every file directly inside img and sfx, keyed by relative name.
    // Subdirectories are not searched.
    std::map<std::string, std::string> files{{"game.txt", readFile(dir + "/game.txt")}};
    for (const char* sub : {"img", "sfx"}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir + "/" + sub)) {
            std::string name = entry.path().filename().string();
            // Names starting with a dot are skipped.
            if (name[0] == '.') continue;
            files[std::string(sub) + "/" + name] = readFile(entry.path().string());
        }
    }
    return files;
}

TEST(SampleCastle, GeneratorWritesTheSameSmallCastleEveryRun) {
    TempDir dir;
    // The generator runs with the temp directory as both its working directory and its argument,
    // so it writes a fresh castle there.
    auto run = testing::runProgram(DRUSK_MAKE_CASTLE, dir.path(), {}, 240, {dir.path()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    std::map<std::string, std::string> fresh = castleFiles(dir.path());
    std::map<std::string, std::string> built = castleFiles(castleDir);
    // Equal sizes, together with every fresh name matching a built file of the same content, make
    // the two sets identical.
    ASSERT_EQ(fresh.size(), built.size());
    size_t bytes = 0;
    for (const auto& [name, content] : fresh) {
        EXPECT_TRUE(built.count(name) && built[name] == content) << name << " differs";
        bytes += content.size();
    }
    // Decimal megabytes: 40,000,000 bytes.
    EXPECT_LT(bytes, 40u * 1000 * 1000) << "the castle must stay under 40 MB";
    auto views = [&](const char* ending) {
        return std::count_if(fresh.begin(), fresh.end(), [&](const auto& file) {
            // View files are those under img/ with an underscore in their names. Four per room,
            // one for each facing, so 20 rooms would give 80 pictures and 80 descriptions.
            return file.first.starts_with("img/") && file.first.find('_') != std::string::npos &&
                   file.first.ends_with(ending);
        });
    };
    long rooms = static_cast<long>(loadCastle()->roomCells.size());
    EXPECT_EQ(views(".bmp"), 4 * rooms) << "a picture for every view";
    EXPECT_EQ(views(".txt"), 4 * rooms) << "and its description";
}

}  // namespace
}  // namespace drusk
