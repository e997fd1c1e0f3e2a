/*
 * Tests for loadGameData, facingFromField and the optional GameFileRecord. Each test writes bytes
 * to a file in a TempDir, opens a FieldReader on it and loads a GameData. The file holds a map of
 * 8 rows of 6 values, a start line of column, row and facing, then event records, each after a
 * separator line. An optional handler sees each room cell as it is read, and an optional record
 * notes where values sit in the file.
 */
#include "game/game_data.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace drusk {
namespace {

using testing::TempDir;

// Collects one load's result together with every (column, row) pair the handler was given.
struct Loaded {
    GameData data;
    std::vector<std::pair<int32_t, int32_t>> cells;
    // The reader's position is sampled inside the handler, so it shows how far reading had gone
    // when that call came.
    std::vector<int> fieldsReadBeforeCall;  // file position at each handler call
};

// The loader hands the handler a single void pointer, so this bundles the results with the reader
// whose position it samples.
struct HandlerContext {
    Loaded* loaded;
    FieldReader* reader;
};

void recordCell(int32_t column, int32_t row, void* context) {
    auto* c = static_cast<HandlerContext*>(context);
    c->loaded->cells.emplace_back(column, row);
    c->loaded->fieldsReadBeforeCall.push_back(static_cast<int>(c->reader->position));
}

// The loader is given recordCell and must leave the reader closed, with fd back at -1, whatever
// the file holds.
std::unique_ptr<Loaded> load(const std::string& bytes) {
    TempDir dir;
    auto loaded = std::make_unique<Loaded>();
    FieldReader reader;
    EXPECT_EQ(open(reader, dir.write("game.txt", bytes)), 0);
    HandlerContext context{loaded.get(), &reader};
    loadGameData(reader, loaded->data, recordCell, &context);
    EXPECT_EQ(reader.fd, -1) << "the loader closes the file";
    return loaded;
}

// Eight lines of six zeros make a whole map with no rooms; callers append the start line next.
std::string emptyMap() {
    std::string map;
    for (int row = 0; row < 8; ++row)
        map += "0,0,0,0,0,0\n";
    return map;
}

// Rooms are given as (column, row) pairs. For example, mapWith({{1, 2}}) writes the value as the
// second field of the third line and "0" everywhere else.
std::string mapWith(std::vector<std::pair<int, int>> rooms, const char* value = "1") {
    std::string map;
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 6; ++column) {
            bool room = false;
            for (auto [c, r] : rooms)
                room |= (c == column && r == row);
            map += room ? value : "0";
            map += column < 5 ? "," : "\n";
        }
    }
    return map;
}

// The state of a slot that no record reached: every number zero and every string empty.
void expectEmpty(const GameEvent& e) {
    EXPECT_EQ(e.column, 0);
    EXPECT_EQ(e.row, 0);
    EXPECT_EQ(e.facing, 0);
    EXPECT_EQ(e.key, "");
    EXPECT_EQ(e.text, "");
    EXPECT_EQ(e.fatal, 0);
    EXPECT_EQ(e.sound, "");
}

TEST(LoadGameData, MapAndStartOnlyLeaveEveryEventSlotEmpty) {
    // The map value "-1" is stored as it is. The start line "2,3,1" is read column first, so the
    // start is column 2, row 3, facing 1.
    auto loaded = load(mapWith({{2, 3}}, "-1") + "2,3,1\n");
    EXPECT_EQ(loaded->data.map.cells[3][2], -1);
    EXPECT_EQ(loaded->data.start.column, 2);
    EXPECT_EQ(loaded->data.start.row, 3);
    EXPECT_EQ(loaded->data.start.facing, 1);
    for (const GameEvent& e : loaded->data.events.slots)
        expectEmpty(e);
}

TEST(LoadGameData, HandlerRunsForEachRoomInReadingOrder) {
    // Rooms are passed in as (1,2) and then (4,0), yet the handler sees (4,0) first, because row 0
    // is read before row 2.
    auto loaded = load(mapWith({{1, 2}, {4, 0}}, "2") + "0,0,0\n");
    std::vector<std::pair<int32_t, int32_t>> expected = {{4, 0}, {1, 2}};
    EXPECT_EQ(loaded->cells, expected);
}

TEST(LoadGameData, HandlerRunsBeforeTheNextValueIsRead) {
    // The first cell is "1,", so two bytes have been consumed when the handler runs and the next
    // value is still unread.
    auto loaded = load(mapWith({{0, 0}}) + "0,0,0\n");
    ASSERT_EQ(loaded->cells.size(), 1u);
    EXPECT_EQ(loaded->fieldsReadBeforeCall[0], 2) << "only '1,' has been consumed";
}

TEST(LoadGameData, EventRecordLayout) {
    // Records list row before column, which is the reverse of the start line. A trailing % on the
    // key sets fatal and is removed: "k%" gives key "k", "%" gives "", "%%" gives "%". The text
    // keeps its leading blank and any commas. A blank line separates records.
    auto loaded = load(emptyMap() + "0,0,0\n" +
                       "--- separator ---\n"
                       "2, 4, w, _, -, Hello^there\n"
                       "\n"
                       "7,5, S ,k%,boom,text, with, commas\n"
                       "\n"
                       "1,1,E,%,,\n"
                       "\n"
                       "1,1,x,%%,-,a\n"
                       "\n"
                       "1,1,north,K,-,b\n"
                       "\n"
                       "1,1,e\t,_ ,-,c\n");
    const auto& s = loaded->data.events.slots;
    EXPECT_EQ(s[0].row, 2);
    EXPECT_EQ(s[0].column, 4);
    EXPECT_EQ(s[0].facing, 1);
    EXPECT_EQ(s[0].key, "_");
    EXPECT_EQ(s[0].sound, "-");
    EXPECT_EQ(s[0].fatal, 0);
    EXPECT_EQ(s[0].text, " Hello^there");

    EXPECT_EQ(s[1].row, 7);
    EXPECT_EQ(s[1].column, 5);
    EXPECT_EQ(s[1].facing, 2);
    EXPECT_EQ(s[1].key, "k");
    EXPECT_EQ(s[1].fatal, 1);
    EXPECT_EQ(s[1].sound, "boom");
    EXPECT_EQ(s[1].text, "text, with, commas");

    EXPECT_EQ(s[2].facing, 3);
    EXPECT_EQ(s[2].key, "");
    EXPECT_EQ(s[2].fatal, 1);
    EXPECT_EQ(s[2].sound, "");
    EXPECT_EQ(s[2].text, "");

    EXPECT_EQ(s[3].facing, 0);
    EXPECT_EQ(s[3].key, "%");
    EXPECT_EQ(s[3].fatal, 1);

    EXPECT_EQ(s[4].facing, 0);
    EXPECT_EQ(s[4].key, "K");
    EXPECT_EQ(s[4].fatal, 0);

    EXPECT_EQ(s[5].facing, 0) << "a tab is not trimmed";
    EXPECT_EQ(s[5].key, "_ ") << "the key keeps its blanks";
    expectEmpty(s[6]);
}

// Only a single n, w, s or e in either case counts as a facing, and surrounding spaces are
// trimmed. A whole word, an empty field or a tab gives 0.
TEST(LoadGameData, FacingLetters) {
    struct Case {
        const char* field;
        Facing facing;
    };
    for (Case c : {Case{"n", 0},
                   {"N", 0},
                   {" S ", 2},
                   {"s", 2},
                   {"w", 1},
                   {"W", 1},
                   {"E", 3},
                   {"e", 3},
                   {"x", 0},
                   {"north", 0},
                   {"", 0},
                   {"e\t", 0},
                   {"  w", 1}}) {
        EXPECT_EQ(facingFromField(c.field), c.facing) << "field '" << c.field << "'";
    }
}

// Of 60 records, slots 0 to 50 are filled in file order. The row field carries the record's
// number, so slot 50 holds record 50.
TEST(LoadGameData, OnlyTheFirst51RecordsAreStored) {
    std::string file = emptyMap() + "0,0,0\n";
    for (int i = 0; i < 60; ++i)
        file += "sep\n" + std::to_string(i) + ",1,n,_,-,event " + std::to_string(i) + "\n";
    auto loaded = load(file);
    EXPECT_EQ(loaded->data.events.slots[0].row, 0);
    EXPECT_EQ(loaded->data.events.slots[50].row, 50);
    EXPECT_EQ(loaded->data.events.slots[50].text, "event 50");
}

TEST(LoadGameData, FileEndingInsideTheMapLeavesTheRestZero) {
    // Here a line break separates values just as a comma does. "1,1,1\n0,3" fills cells 0 to 4 of
    // row 0, and the handler sees only the non-zero cells 0, 1, 2 and 4.
    auto loaded = load("1,1,1\n0,3");
    EXPECT_EQ(loaded->data.map.cells[0][0], 1);
    EXPECT_EQ(loaded->data.map.cells[0][2], 1);
    EXPECT_EQ(loaded->data.map.cells[0][4], 3);
    EXPECT_EQ(loaded->data.map.cells[0][5], 0);
    EXPECT_EQ(loaded->data.start.column, 0);
    for (const GameEvent& e : loaded->data.events.slots)
        expectEmpty(e);
    std::vector<std::pair<int32_t, int32_t>> expected = {{0, 0}, {1, 0}, {2, 0}, {4, 0}};
    EXPECT_EQ(loaded->cells, expected);
}

// An empty record looks like a slot no record reached, so the slots start
// out marked: a record read into a slot writes every field of it, and a slot
// left alone keeps the mark.
TEST(LoadGameData, TrailingBlankLinesReadOneEmptyRecord) {
    // Each tail is tried separately: one or two LF or CRLF line endings after the last record.
    for (const char* tail : {"\n", "\n\n", "\r\n", "\r\n\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(tail)));
        TempDir dir;
        auto data = std::make_unique<GameData>();
        // Non-zero values in every slot make it possible to tell a slot the loader wrote from one
        // it never touched.
        GameEvent marked{9, 9, 9, "marked", "marked", 1, "marked"};
        for (GameEvent& slot : data->events.slots)
            slot = marked;
        FieldReader reader;
        ASSERT_EQ(
            open(reader, dir.write("game.txt", emptyMap() + "0,0,0\nsep\n3,2,s,a,-,hi\n" + tail)),
            0);
        // A null handler and context are accepted when no per-room callback is wanted.
        loadGameData(reader, *data, nullptr, nullptr);
        EXPECT_EQ(data->events.slots[0].text, "hi");
        // The trailing blank line reads as a separator followed by an empty record, and that
        // record overwrites slot 1's mark.
        expectEmpty(data->events.slots[1]);
        EXPECT_EQ(data->events.slots[2].text, "marked") << "no second record is read";
    }
}

TEST(LoadGameData, CrLfFileLoadsLikeLfFile) {
    // Every LF becomes CRLF, and the CR must not end up in the text or change the rooms found.
    std::string lf = mapWith({{1, 1}}) + "1,1,0\nsep\n1,1,n,_,-,Hi^there\n";
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto a = load(lf);
    auto b = load(crlf);
    EXPECT_EQ(a->data.events.slots[0].text, b->data.events.slots[0].text);
    EXPECT_EQ(b->data.events.slots[0].text, "Hi^there");
    EXPECT_EQ(a->cells, b->cells);
}

// What a record notes beside the load, for tools that point at lines; the
// load itself is the same with and without one.
struct RecordedLoad {
    // The same file is loaded twice, once with a record and once without, so the record can be
    // shown to leave the data unchanged.
    GameData plain;
    GameData recorded;
    GameFileRecord record;
};

std::unique_ptr<RecordedLoad> loadRecorded(const std::string& bytes) {
    TempDir dir;
    auto r = std::make_unique<RecordedLoad>();
    std::string path = dir.write("game.txt", bytes);
    FieldReader reader;
    EXPECT_EQ(open(reader, path), 0);
    loadGameData(reader, r->plain, nullptr, nullptr);
    // The first load closed the reader, so it is opened again on the same path.
    EXPECT_EQ(open(reader, path), 0);
    loadGameData(reader, r->recorded, nullptr, nullptr, &r->record);
    return r;
}

// Compares the map, the start and every field of every event slot.
void expectSameData(const GameData& a, const GameData& b) {
    for (int row = 0; row < mapRows; ++row)
        for (int column = 0; column < mapColumns; ++column)
            EXPECT_EQ(a.map.cells[row][column], b.map.cells[row][column]);
    EXPECT_EQ(a.start.column, b.start.column);
    EXPECT_EQ(a.start.row, b.start.row);
    EXPECT_EQ(a.start.facing, b.start.facing);
    for (int slot = 0; slot < eventSlots; ++slot) {
        const GameEvent& x = a.events.slots[slot];
        const GameEvent& y = b.events.slots[slot];
        EXPECT_EQ(std::tie(x.column, x.row, x.facing, x.key, x.text, x.fatal, x.sound),
                  std::tie(y.column, y.row, y.facing, y.key, y.text, y.fatal, y.sound))
            << "slot " << slot;
    }
}

struct LineEnding {
    const char* name;
    const char* end;
};

class GameFileRecordTest : public ::testing::TestWithParam<LineEnding> {};

TEST_P(GameFileRecordTest, NotesTheLineOfEveryValue) {
    std::string end = GetParam().end;
    std::string map;
    for (int row = 0; row < 8; ++row)
        map += row == 2 ? "0,1,0,0,0" + end : "0,0,0,0,0,0" + end;  // line 3 is short
    std::string text = map + "1, x ,2" + end + "' first" + end + "2,1, n ,k%,boom,Hello" + end +
                       "' second" + end + "  3,4,e,_,-,There" + end;
    auto r = loadRecorded(text);
    expectSameData(r->plain, r->recorded);
    const GameFileRecord& rec = r->record;
    EXPECT_EQ(rec.cellLine[0][0], 1);
    EXPECT_EQ(rec.cellLine[2][4], 3);
    EXPECT_EQ(rec.cellLine[2][5], 4) << "the short line moves the next value up";
    EXPECT_EQ(rec.cellText[2][1], "1");
    EXPECT_EQ(rec.cellLine[7][5], 9);
    EXPECT_EQ(rec.startLine[0], 9);
    EXPECT_EQ(rec.cellText[7][5], "1") << "the map's last value comes from the start line";
    EXPECT_EQ(rec.startText[0], "x") << "the blanks around it end the integer field";
    EXPECT_EQ(rec.startText[1], "2");
    EXPECT_EQ(rec.storedRecords, 2);
    EXPECT_EQ(rec.separatorLine[0], 10);
    EXPECT_EQ(rec.eventLine[0], 11);
    // The facing field keeps its trailing blank in the record. The second event's leading spaces
    // do not move its line off 13.
    EXPECT_EQ(rec.facingText[0], "n ");
    EXPECT_EQ(rec.eventLine[1], 13);
    EXPECT_EQ(rec.surplusRecords, 0);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, GameFileRecordTest,
                         ::testing::Values(LineEnding{"Lf", "\n"}, LineEnding{"CrLf", "\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CutShortCase {
    const char* name;
    std::string text;
    int32_t valuesInFile;
};

class GameFileRecordCutShort : public ::testing::TestWithParam<CutShortCase> {};

// Values read at the end of the text are not counted as standing in the
// file; blanks after the last comma still make one that does.
TEST_P(GameFileRecordCutShort, CountsTheValuesTheFileHolds) {
    auto r = loadRecorded(GetParam().text);
    expectSameData(r->plain, r->recorded);
    EXPECT_EQ(r->record.valuesInFile, GetParam().valuesInFile);
}

// The map fills 48 values, so "0,0" makes 50 and "0,0,3" makes 51. "1,  " counts 2 because of the
// blanks after the comma. Records after the start line add nothing to the count.
INSTANTIATE_TEST_SUITE_P(
    Files, GameFileRecordCutShort,
    ::testing::Values(CutShortCase{"Empty", "", 0}, CutShortCase{"ThreeValues", "1,1,1\n", 3},
                      CutShortCase{"BlanksAfterTheLastComma", "1,  ", 2},
                      CutShortCase{"NoStartFacing", emptyMap() + "0,0\n", 50},
                      CutShortCase{"Whole", emptyMap() + "0,0,3\n", 51},
                      CutShortCase{"WithEvents", emptyMap() + "0,0,3\n' a\n0,0,n,_,-,Hi\n", 51}),
    [](const auto& info) { return std::string(info.param.name); });

// A lone CR ends a line for the line count and for field reads, but a
// separator or message read goes on to the next LF.
TEST(GameFileRecord, NotesReadsThatRunOnPastALoneCr) {
    std::string text = emptyMap() + "0,0,0\n" + "' one\r' two\n" + "0,0,n,_,-,Hi\rthere\rfolks\n" +
                       "' plain\n" + "1,0,n,_,-,Bye\n";
    auto r = loadRecorded(text);
    expectSameData(r->plain, r->recorded);
    const GameFileRecord& rec = r->record;
    EXPECT_EQ(r->recorded.events.slots[0].text, "Hi\rthere\rfolks");
    ASSERT_EQ(rec.runOnReads.size(), 2u);
    EXPECT_EQ(rec.runOnReads[0].slot, 0);
    EXPECT_FALSE(rec.runOnReads[0].message);
    EXPECT_EQ(rec.runOnReads[0].firstLine, 10);
    EXPECT_EQ(rec.runOnReads[0].lastLine, 11);
    EXPECT_EQ(rec.eventLine[0], 12);
    EXPECT_TRUE(rec.runOnReads[1].message);
    EXPECT_EQ(rec.runOnReads[1].firstLine, 12);
    EXPECT_EQ(rec.runOnReads[1].lastLine, 14);
    EXPECT_EQ(rec.separatorLine[1], 15);
    EXPECT_EQ(rec.eventLine[1], 16);
}

TEST(GameFileRecord, CountsRecordsPastTheLastSlotWithoutStoringThem) {
    std::string text = emptyMap() + "0,0,0\n";
    // The row field carries i, so the last stored slot can be checked against eventSlots - 1.
    for (int i = 0; i < eventSlots + 3; ++i)
        text += "' record\n" + std::to_string(i) + ",0,n,_,-,Text\n";
    auto r = loadRecorded(text);
    expectSameData(r->plain, r->recorded);
    EXPECT_EQ(r->record.storedRecords, eventSlots);
    EXPECT_EQ(r->record.surplusRecords, 3);
    EXPECT_EQ(r->record.firstSurplusLine, 9 + 2 * (eventSlots + 1));
    EXPECT_EQ(r->recorded.events.slots[eventSlots - 1].row, eventSlots - 1);
}

}  // namespace
}  // namespace drusk
