// The castle editor's core: game.txt read as the game reads it and written
// back keeping every byte the author did not change, the frames equal to
// the ones the desktop program composes, and pictures converted into files
// the game's loader reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "castle_writer.h"
#include "editor/core/edit_core.h"
#include "editor/core/picture_convert.h"
#include "formats/png_writer.h"
#include "game_screen.h"
#include "run_program.h"
#include "screen/bitmap.h"
#include "screen/image.h"
#include "screen/screen.h"
#include "temp_dir.h"

namespace drusk {
namespace {

using Json = nlohmann::json;
using testing::readFile;
using testing::TempDir;

// Builds the eight map rows with the given line end: row 0 is firstRow, row 1 has a room in column
// 1, and rows 2 to 7 are all zeros. With "\n" each row is 12 bytes, so substr(12) drops the first
// row and substr(24) drops the first two, leaving six rows of zeros.
std::string mapLines(const std::string& lineEnd, const std::string& firstRow = "1,1,0,0,0,0") {
    std::string text = firstRow + lineEnd + "0,1,0,0,0,0" + lineEnd;
    for (int row = 2; row < 8; ++row)
        text += "0,0,0,0,0,0" + lineEnd;
    return text;
}

// The sample castle's layout: CR LF, a comment line before every record.
const std::string sampleLike = mapLines("\r\n") + "0,0,3\r\n" +
                               "' the east room greets\r\n0,1,e,_,chime,Welcome^Two lines\r\n" +
                               "' a note\r\n1,1,n,r,-,You read a note.\r\n" +
                               "' the trap\r\n1,1,s,_%,die,You fall.\r\n";

// A castle directory with its own edit session. dir is declared before session, so session is
// built from the temporary directory's path. game.txt is written in the constructor body, after
// both members exist. load and save hand the session's JSON strings back as parsed objects.
struct Castle {
    TempDir dir;
    edit::EditSession session{dir.path()};
    explicit Castle(const std::string& gameText) { dir.write("game.txt", gameText); }
    std::string gameText() const { return readFile(dir.path() + "/game.txt"); }
    Json load() { return Json::parse(edit::loadCastleJson(session)); }
    Json save(const Json& model) {
        return Json::parse(edit::saveCastleJson(session, model.dump()));
    }
};

// One round-trip case: a readable name, which also becomes the test name, and the exact bytes
// written as game.txt.
struct RoundTripCase {
    const char* name;
    std::string text;
};

// Fifty-three records in the room at row 0, column 1, each behind a bare "'" line and each with
// its own key k0 to k52. The model holds at most 51 events, so the last two stand past every slot.
std::string surplusRecords() {
    std::string text = mapLines("\n") + "0,0,3\n";
    for (int i = 0; i < 53; ++i)
        text += "'\n0,1,e,k" + std::to_string(i) + ",-,Event " + std::to_string(i) + "\n";
    return text;
}

// Each text is saved unchanged and must come back byte for byte. The cases cover line-end styles,
// blanks, malformed values, truncation, Ctrl-Z, a byte-order mark, surplus records, quoted keys
// and non-ASCII bytes.
const RoundTripCase roundTripCases[] = {
    {"sample layout", sampleLike},
    {"LF, blank separators, blanks after commas",
     mapLines("\n") + "0, 0, 3\n\n2, 4, w, _, -, Hello^there\n\n0, 1, e, k, -, Key k\n"},
    {"no line end after the last record", mapLines("\r\n") + "0,0,3\r\n'\r\n0,1,e,_,-,Last"},
    {"blank lines after the last record", sampleLike + "\r\n\r\n"},
    {"malformed map values",
     "a,\"1\",2.5,&H1F,,x\n1 2 3 4 5 6\n" + mapLines("\n").substr(24) + "0,0,3\n'\n0,1,e,_,-,Hi\n"},
    {"ends inside the map", "1,1,0\n0,1"},
    {"empty file", ""},
    {"Ctrl-Z and bytes after it", sampleLike + "\x1Atrailing junk\r\n"},
    {"lone CR line ends", mapLines("\r") + "0,0,3\r'\r0,1,e,_,-,Hi\r"},
    {"byte-order mark", "\xEF\xBB\xBF" + sampleLike},
    {"more records than slots", surplusRecords()},
    {"quoted key, key with a blank, fatal marks",
     mapLines("\n") + "0,0,3\n'\n0,1,e,\",\",-,Comma\n'\n0,1,e,_ ,-,Blank\n'\n0,1,e,%%,-,Pct\n"},
    {"code page 437 and UTF-8 bytes in text",
     mapLines("\r\n") + "0,0,3\r\n'\r\n0,1,e,_,-,Caf\x82 \xC3\xA9 \x01\xFF\r\n"},
    {"message on the line after the sound",
     mapLines("\n") + "0,0,3\n'\n0,1,e,_,chime\nNext line\n"},
    {"words after the start values",
     mapLines("\r\n") + "0,0,3   ; start\r\n' the east room\r\n0,1,E ,_ ,chime,Hi, there\r\n"},
    {"map and start on one line", "1 1 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n" +
                                      mapLines("\n").substr(24) + "0 0 3\n'\n0,1,e,_,-,Hi\n"},
};

// Parameterised over roundTripCases; each instance gets one RoundTripCase through GetParam().
class EditRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// An unedited model must report unchanged, list no changed or removed lines, and leave the file
// identical to what was written.
TEST_P(EditRoundTrip, SavingTheLoadedModelWritesTheSameBytes) {
    Castle castle(GetParam().text);
    Json model = castle.load();
    ASSERT_TRUE(model["present"]);
    Json saved = castle.save(model);
    ASSERT_TRUE(saved["ok"]) << saved.dump();
    EXPECT_TRUE(saved["unchanged"]);
    EXPECT_TRUE(saved["changedLines"].empty());
    EXPECT_TRUE(saved["removedLines"].empty());
    EXPECT_EQ(castle.gameText(), GetParam().text);
}

// Test names may hold only letters, digits and underscores, so every other character of the case
// name becomes '_'. For example, "empty file" becomes "empty_file".
INSTANTIATE_TEST_SUITE_P(Castles, EditRoundTrip, ::testing::ValuesIn(roundTripCases),
                         [](const auto& info) {
                             std::string name;
                             for (char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Files made of the pieces game.txt files are made of, in any order:
// whatever the game makes of them, an unedited save gives them back, and an
// edited message is written or refused, never written wrong.
TEST(EditRoundTripMixed, AnyMixOfFieldsAndLineEndsKeepsItsBytes) {
    // The fragments game.txt files are built from: numbers in several notations, quotes,
    // separators, blanks, each line-end style, comment and fatal marks, keys, facings, a sound, a
    // message, a high byte and a byte-order mark.
    const char* const pieces[] = {"1",       "0",        "-3",   "&H1F",        "2.5", "x",  "\"",
                                  "\"q,w\"", ",",        ",",    ", ",          " ",   "\t", "\n",
                                  "\r\n",    "\r",       "'",    "%",           "_",   "e",  " S ",
                                  "chime",   "Hi^there", "\xFF", "\xEF\xBB\xBF"};
    // A fixed seed makes the same 300 files every run, so a failure can be repeated.
    std::mt19937 random(2026);
    int edited = 0;
    for (int file = 0; file < 300; ++file) {
        // Odd-numbered files begin with the eight map rows and a start line, so their random tail
        // follows a well-formed header. Even-numbered files are random pieces alone.
        std::string text = file % 2 ? mapLines(file % 4 ? "\n" : "\r\n") + "0,0,3\n" : "";
        // Between 0 and 199 pieces are appended.
        int count = static_cast<int>(random() % 200);
        for (int i = 0; i < count; ++i)
            text += pieces[random() % std::size(pieces)];
        // Now and then a Ctrl-Z ends the text before what follows it.
        if (file % 5 == 0)
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(random() % (text.size() + 1)),
                        char{0x1A});
        // Prints the generated text with any failure inside this iteration.
        SCOPED_TRACE(::testing::PrintToString(text));
        Castle castle(text);
        Json model = castle.load();
        Json saved = castle.save(model);
        ASSERT_TRUE(saved["ok"]) << saved.dump();
        // The first rule: an unedited save gives back exactly the bytes loaded.
        ASSERT_EQ(castle.gameText(), text);
        // Files the game reads no event from have no message to edit.
        if (model["events"].empty()) continue;
        // The comma checks that a message field keeps commas rather than being split at them.
        model["events"][0]["text"] = "Edited, with a comma";
        saved = castle.save(model);
        if (!saved["ok"]) continue;  // the game would read it otherwise: not written
        // When the save was accepted, reading the file again must yield the edited message.
        EXPECT_EQ(castle.load()["events"][0]["text"], "Edited, with a comma");
        ++edited;
    }
    // Most do; the others have a Ctrl-Z before the record, where no new
    // record can stand.
    EXPECT_GT(edited, 80);
}

// Checks the shipped sample castle and the castle the web test helper writes. For the empty entry
// in the list, the text comes from the helper instead of from a file.
TEST(EditRoundTripSample, SampleCastleAndTheBrowserTestsCastleKeepTheirBytes) {
    TempDir webCastle;
    std::string helper = webCastle.path() + "/web_test_helper";
    for (const std::string& text :
         {readFile(std::string(DRUSK_CASTLE_DIR) + "/game.txt"), std::string()}) {
        std::string gameText = text;
        if (gameText.empty()) {
            // The helper runs in webCastle's directory with the arguments "castle" and that
            // directory, and writes game.txt there.
            testing::ProgramRun run = testing::runProgram(DRUSK_WEB_TEST_HELPER, webCastle.path(),
                                                          {}, 60, {"castle", webCastle.path()});
            ASSERT_EQ(run.exitStatus, 0) << run.err;
            gameText = readFile(webCastle.path() + "/game.txt");
        }
        ASSERT_FALSE(gameText.empty());
        Castle castle(gameText);
        Json saved = castle.save(castle.load());
        ASSERT_TRUE(saved["ok"]) << saved.dump();
        EXPECT_TRUE(saved["unchanged"]);
        EXPECT_EQ(castle.gameText(), gameText);
    }
}

TEST(EditLoad, GivesTheGameValuesAndWhereEachRecordStands) {
    // sampleLike spans 15 lines: map on 1 to 8, start on 9, then a comment line and a record line
    // for each of the three events.
    Castle castle(sampleLike);
    Json model = castle.load();
    // The model's map is indexed [row][column]: row 1, column 1 is the room of the second map
    // line.
    EXPECT_EQ(model["map"][1][1], 1);
    EXPECT_EQ(model["map"][0][2], 0);
    EXPECT_EQ(model["start"], (Json{{"column", 0}, {"row", 0}, {"facing", 3}}));
    EXPECT_EQ(model["lineEnd"], "CRLF");
    EXPECT_EQ(model["headerLines"], Json::array({1, 9}));
    ASSERT_EQ(model["events"].size(), 3u);
    const Json& trap = model["events"][2];
    EXPECT_EQ(trap["key"], "_");
    EXPECT_TRUE(trap["fatal"]);
    // Facings count n, w, s, e as 0 to 3, so "s" is 2.
    EXPECT_EQ(trap["facing"], 2);
    EXPECT_EQ(trap["row"], 1);
    EXPECT_EQ(trap["keyShown"], "any key");
    // The trailing % of "_%" is the fatal mark. The key itself is "_", which the editor shows as
    // "any key", while keyField keeps the field exactly as written.
    EXPECT_EQ(trap["keyField"], "_%");
    EXPECT_EQ(trap["facingField"], "s");
    // An event's lines are its comment line and then its record line; "line" is the record line
    // itself.
    EXPECT_EQ(trap["lines"], Json::array({14, 15}));
    EXPECT_EQ(trap["line"], 15);
    EXPECT_EQ(model["events"][0]["text"], "Welcome^Two lines");
}

TEST(EditLoad, TextBeyondWhatTheScreenShowsIsKeptWhole) {
    // 300 bytes is more than the message shows on screen, yet load and a save after a key edit
    // both keep all 300.
    std::string longText(300, 'x');
    Castle castle(mapLines("\n") + "0,0,3\n'\n0,1,e,_,-," + longText + "\n");
    Json model = castle.load();
    EXPECT_EQ(model["events"][0]["text"], longText);
    model["events"][0]["key"] = "k";
    ASSERT_TRUE(castle.save(model)["ok"]);
    EXPECT_NE(castle.gameText().find(longText), std::string::npos);
}

TEST(EditLoad, AMessageLongerThanTheEditorKeepsIsShownAsTheGameKeepsItAndStaysWhole) {
    // Twice keptMessageBytes: longer than the editor keeps of a message.
    const std::string longText(static_cast<size_t>(edit::keptMessageBytes) * 2, 'x');
    const std::string text = mapLines("\n") + "0,0,3\n'\n0,1,e,_,-," + longText + "\n";
    Castle castle(text);
    Json model = castle.load();
    // The model holds only the first segmentBytes bytes, as the game keeps them. textCut marks the
    // cut and textBytes gives the full length.
    EXPECT_EQ(model["events"][0]["text"], longText.substr(0, visibleMessage.segmentBytes));
    EXPECT_EQ(model["events"][0]["textCut"], true);
    EXPECT_EQ(model["events"][0]["textBytes"], longText.size());
    // The cut text alone does not count as an edit.
    EXPECT_EQ(castle.save(model)["unchanged"], true);
    // Another field changed: the record is written anew, its message whole.
    model["events"][0]["key"] = "k";
    ASSERT_EQ(castle.save(model)["ok"], true);
    // The key changed but the text did not, so the record is rewritten with the whole original
    // message from the file.
    EXPECT_EQ(castle.gameText(), mapLines("\n") + "0,0,3\n'\n0,1,e,k,-," + longText + "\n");
    // The text changed: what the author wrote replaces the line.
    model = castle.load();
    model["events"][0]["text"] = "Short now";
    ASSERT_EQ(castle.save(model)["ok"], true);
    // Now the text itself changed, so only what is in the model is written.
    EXPECT_EQ(castle.gameText(), mapLines("\n") + "0,0,3\n'\n0,1,e,k,-,Short now\n");
}

TEST(EditLoad, AFileFarPastAnyCastleIsRefusedByItsSizeAndNotSavedOver) {
    Castle castle(sampleLike);
    const std::string path = castle.dir.path() + "/game.txt";
    // Sparse: the size is what is refused, before a byte is read.
    std::filesystem::resize_file(path, std::uintmax_t{1} << 30);
    Json loaded = castle.load();
    EXPECT_EQ(loaded["ok"], false);
    EXPECT_NE(std::string(loaded["error"]).find("more than the editor opens"), std::string::npos)
        << loaded.dump();
    // A model with a full map of zeros, no start values and no events, which save must still
    // refuse for the oversized file.
    Json empty{{"map", Json::array()}, {"start", Json::object()}, {"events", Json::array()}};
    for (int row = 0; row < mapRows; ++row)
        empty["map"].push_back(Json::array({0, 0, 0, 0, 0, 0}));
    Json saved = castle.save(empty);
    EXPECT_EQ(saved["ok"], false);
    EXPECT_NE(std::string(saved["error"]).find("nothing is saved over it"), std::string::npos);
    // The file is still its 1 GiB, so nothing was written over it.
    EXPECT_EQ(std::filesystem::file_size(path), std::uintmax_t{1} << 30);
}

TEST(EditSave, AnEditInAMillionRecordsReportsOnlyItsLine) {
    std::string text = sampleLike;
    // Each extra record is two lines, a "'" line and a record, all beyond the 51 slots.
    for (int i = 0; i < 1'000'000; ++i)
        text += "'\n0,1,e,k,-,R\n";
    Castle castle(text);
    Json model = castle.load();
    // Only the first 51 records become events, however many follow.
    ASSERT_EQ(model["events"].size(), 51u);
    model["events"][1]["text"] = "Edited";
    Json saved = castle.save(model);
    ASSERT_EQ(saved["ok"], true) << saved.dump();
    // lines[1] is the edited record's own line (13 here). It is the single line both rewritten and
    // replaced, whatever the file's length.
    EXPECT_EQ(saved["changedLines"], Json::array({model["events"][1]["lines"][1]}));
    EXPECT_EQ(saved["removedLines"], Json::array({model["events"][1]["lines"][1]}));
}

TEST(EditLoad, NoGameFileIsANewCastleSavedOnlyWhenAsked) {
    TempDir dir;
    edit::EditSession session(dir.path());
    Json model = Json::parse(edit::loadCastleJson(session));
    // With no game.txt the model is a new castle. Loading alone creates no file.
    EXPECT_FALSE(model["present"]);
    EXPECT_TRUE(model["events"].empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/game.txt"));
    model["map"][3][2] = 1;
    // Start values are given by name; the file writes them as column, row, facing.
    model["start"] = {{"column", 2}, {"row", 3}, {"facing", 1}};
    model["events"].push_back({{"row", 3},
                               {"column", 2},
                               {"facing", 0},
                               {"key", "_"},
                               {"fatal", false},
                               {"sound", "-"},
                               {"text", "Hello"}});
    Json saved = Json::parse(edit::saveCastleJson(session, model.dump()));
    ASSERT_TRUE(saved["ok"]) << saved.dump();
    // A new castle is written with CR LF. Row 3 holds the room in column 2. The start line reads
    // "2,3,1" (column, row, facing), while the event reads "3,2,n" (row, column, facing letter).
    EXPECT_EQ(readFile(dir.path() + "/game.txt"),
              "0,0,0,0,0,0\r\n0,0,0,0,0,0\r\n0,0,0,0,0,0\r\n0,0,1,0,0,0\r\n0,0,0,0,0,0\r\n"
              "0,0,0,0,0,0\r\n0,0,0,0,0,0\r\n0,0,0,0,0,0\r\n2,3,1\r\n'\r\n3,2,n,_,-,Hello\r\n");
}

// The loaded file with line `line` (from 1) replaced by `replacement`.
std::string withLine(const std::string& text, int line, const std::string& replacement) {
    // Walks to the first byte of line `line` by skipping one '\n' per earlier line.
    size_t from = 0;
    for (int i = 1; i < line; ++i)
        from = text.find('\n', from) + 1;
    // One past the line's '\n', so the replacement must carry its own line end. For CR LF files
    // that covers the CR too.
    size_t to = text.find('\n', from) + 1;
    return text.substr(0, from) + replacement + text.substr(to);
}

TEST(EditSave, AnEditedEventChangesOnlyItsLine) {
    Castle castle(sampleLike);
    Json model = castle.load();
    model["events"][1]["text"] = "A new note.";
    model["events"][1]["key"] = "n";
    Json saved = castle.save(model);
    ASSERT_TRUE(saved["ok"]) << saved.dump();
    EXPECT_FALSE(saved["unchanged"]);
    EXPECT_EQ(saved["changedLines"], Json::array({13}));
    EXPECT_EQ(saved["removedLines"], Json::array({13}));
    EXPECT_EQ(castle.gameText(), withLine(sampleLike, 13, "1,1,n,n,-,A new note.\r\n"));
}

TEST(EditSave, ANewEventAndANewRoomAddOnlyTheirLines) {
    Castle castle(sampleLike);
    Json model = castle.load();
    model["map"][2][4] = 7;
    model["events"].push_back({{"row", 2},
                               {"column", 4},
                               {"facing", 1},
                               {"key", "x"},
                               {"fatal", true},
                               {"sound", "boom"},
                               {"text", " Spaced, text"}});
    Json saved = castle.save(model);
    ASSERT_TRUE(saved["ok"]) << saved.dump();
    EXPECT_EQ(saved["changedLines"], Json::array({3, 16, 17}));
    EXPECT_EQ(saved["removedLines"], Json::array({3}));
    // fatal adds % to the key ("x%"), facing 1 is written "w", and the leading blank and comma of
    // the text are kept as given.
    EXPECT_EQ(castle.gameText(),
              withLine(sampleLike, 3, "0,0,0,0,7,0\r\n") + "'\r\n2,4,w,x%,boom, Spaced, text\r\n");
}

TEST(EditSave, MovingAndRemovingEventsKeepsEachRecordsBytes) {
    Castle castle(sampleLike);
    Json model = castle.load();
    // The trap moves first, the greeting second, and the note is dropped.
    Json events = Json::array({model["events"][2], model["events"][0]});
    model["events"] = events;
    Json saved = castle.save(model);
    ASSERT_TRUE(saved["ok"]) << saved.dump();
    // Each kept record moves together with its own comment line, with its bytes unchanged.
    EXPECT_EQ(castle.gameText(),
              mapLines("\r\n") + "0,0,3\r\n" + "' the trap\r\n1,1,s,_%,die,You fall.\r\n" +
                  "' the east room greets\r\n0,1,e,_,chime,Welcome^Two lines\r\n");
}

TEST(EditSave, ALastRecordWithoutLineEndGetsOneBeforeANewRecord) {
    // The last record has no line end after "Last".
    const std::string text = mapLines("\n") + "0,0,3\n'\n0,1,e,_,-,Last";
    Castle castle(text);
    Json model = castle.load();
    model["events"].push_back({{"row", 0},
                               {"column", 1},
                               {"facing", 2},
                               {"key", "_"},
                               {"fatal", false},
                               {"sound", "-"},
                               {"text", "New"}});
    ASSERT_TRUE(castle.save(model)["ok"]);
    // The file's LF is added after "Last" before the new "'" line, so the new record does not join
    // the old line.
    EXPECT_EQ(castle.gameText(), text + "\n'\n0,1,s,_,-,New\n");
}

TEST(EditSave, ToAnotherPathLeavesGameTxtAlone) {
    Castle castle(sampleLike);
    Json model = castle.load();
    model["start"] = {{"column", 1}, {"row", 1}, {"facing", 2}};
    const std::string play = castle.dir.path() + "/play.txt";
    // saveCastleJsonTo writes the model to the given path instead of game.txt.
    Json saved = Json::parse(edit::saveCastleJsonTo(castle.session, model.dump(), play));
    ASSERT_TRUE(saved["ok"]) << saved.dump();
    EXPECT_EQ(castle.gameText(), sampleLike);
    EXPECT_EQ(readFile(play), withLine(sampleLike, 9, "1,1,2\r\n"));
}

TEST(EditSave, AWriteThatFailsLeavesTheFileAsItWas) {
    Castle castle(sampleLike);
    Json model = castle.load();
    model["events"][0]["text"] = "Never written";
    // The new file cannot be made beside the old one.
    std::filesystem::create_directory(castle.dir.path() + "/game.txt.edit-new");
    Json saved = castle.save(model);
    EXPECT_FALSE(saved["ok"]);
    EXPECT_NE(std::string(saved["error"]).find("cannot be written"), std::string::npos);
    EXPECT_EQ(castle.gameText(), sampleLike);
}

TEST(EditSave, WhereTheTextEndedItStillEnds) {
    const std::string header = mapLines("\n") + "0,0,3\n";
    // Each case gives the file before the edit and the file expected after the first event becomes
    // "New" facing east.
    struct Case {
        std::string before, after;
    };
    const Case cases[] = {
        // A Ctrl-Z ends the message: the new message ends at it, and what
        // followed it stays unread.
        {header + "'\n0,1,e,_,-,Last\x1Ajunk\n0,1,e,_,-,Never read\n",
         header + "'\n0,1,e,_,-,New\x1Ajunk\n0,1,e,_,-,Never read\n"},
        // The file ended in the separator line: the record gets a line of
        // its own.
        {header + "' the end", header + "' the end\n0,1,e,_,-,New\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.before));
        Castle castle(c.before);
        Json model = castle.load();
        ASSERT_EQ(model["events"].size(), 1u);
        model["events"][0].update({{"row", 0},
                                   {"column", 1},
                                   {"facing", 3},
                                   {"key", "_"},
                                   {"sound", "-"},
                                   {"text", "New"}});
        Json saved = castle.save(model);
        ASSERT_TRUE(saved["ok"]) << saved.dump();
        EXPECT_EQ(castle.gameText(), c.after);
    }
}

// The first map value is written quoted, as "1".
TEST(EditSave, AValueWrittenOddlyIsRewrittenWithItsLines) {
    // A quoted map value cannot be rewritten in place; the map is written anew.
    const std::string text =
        "\"1\",1,0,0,0,0\n" + mapLines("\n").substr(12) + "0,0,3\n'\n0,1,e,_,-,Hi\n";
    Castle castle(text);
    Json model = castle.load();
    model["map"][0][0] = 0;
    Json saved = castle.save(model);
    ASSERT_TRUE(saved["ok"]) << saved.dump();
    Json reloaded = castle.load();
    // Rewriting the map must leave the record after it readable: its text is still "Hi".
    EXPECT_EQ(reloaded["map"][0][0], 0);
    EXPECT_EQ(reloaded["events"][0]["text"], "Hi");
}

// A refused edit: a change applied to the loaded model, and a phrase the save's error must
// contain.
struct RefusedCase {
    const char* name;
    std::function<void(Json&)> edit;
    const char* reason;
};

// Each edit breaks a rule the save checks. The key may not hold a double quote, a key ending in %
// must be marked fatal, facing must be 0 to 3, a message may not hold a line end, there may be at
// most 51 events, the model must be readable, a map value must fit in 32 bits (4294967296 is
// 2^32), a row must be a whole number, and letters must exist in code page 437.
const RefusedCase refusedCases[] = {
    {"key with a comma and a quote", [](Json& m) { m["events"][0]["key"] = "a,\"b"; },
     "double quote"},
    {"key beginning with a quote", [](Json& m) { m["events"][0]["key"] = "\"k"; }, "double quote"},
    {"non-fatal key ending in %", [](Json& m) { m["events"][0]["key"] = "k%"; }, "fatal"},
    {"facing out of range", [](Json& m) { m["events"][0]["facing"] = 7; }, "facing"},
    {"line end in a message", [](Json& m) { m["events"][0]["text"] = "two\nlines"; }, "^"},
    {"more than 51 events",
     [](Json& m) {
         // Three events plus 51 copies makes 54, three over the limit.
         for (int i = 0; i < 51; ++i)
             m["events"].push_back(m["events"][0]);
     },
     "at most 51"},
    {"not a model",
     [](Json& m) {
         m = Json{{"map", 3}};
     },
     "cannot be read"},
    {"map value past 32 bits", [](Json& m) { m["map"][0][0] = 4294967296; }, "range"},
    {"row as text", [](Json& m) { m["events"][0]["row"] = "1"; }, "whole number"},
    {"a letter code page 437 lacks in a text",
     [](Json& m) { m["events"][1]["text"] = "Gr\u00FC\u00DF Gott, G\u0151z\u0151"; },
     "event 1: the text holds \"\u0151\" (U+0151), which the game cannot draw"},
    {"a letter code page 437 lacks in a key", [](Json& m) { m["events"][0]["key"] = "\u20AC"; },
     "event 0: the key holds \"\u20AC\" (U+20AC)"},
};

class EditRefused : public ::testing::TestWithParam<RefusedCase> {};

// A refused save writes nothing, gives its reason, and leaves the same error in the session's
// lastError.
TEST_P(EditRefused, NothingIsWrittenAndTheReasonIsGiven) {
    Castle castle(sampleLike);
    Json model = castle.load();
    GetParam().edit(model);
    Json saved = castle.save(model);
    EXPECT_FALSE(saved["ok"]);
    std::string error = saved["error"];
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    EXPECT_EQ(castle.session.lastError, error);
    EXPECT_EQ(castle.gameText(), sampleLike);
}

// Same name rule as the round-trip cases: every character other than a letter or digit becomes
// '_'.
INSTANTIATE_TEST_SUITE_P(Models, EditRefused, ::testing::ValuesIn(refusedCases),
                         [](const auto& info) {
                             std::string name;
                             for (char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Letters typed in the form, as the game draws them: those code page 437
// has are its bytes, and only those.
struct TypedLetterCase {
    // The letters as typed in UTF-8.
    const char* typed;
    // The code page 437 bytes the game draws them with. Where a hex escape is followed by a hex
    // letter, the letter is written as its own escape or literal, as "\x61" for 'a' and the split
    // before "ber". Otherwise the escape would swallow the letter.
    const char* bytes;
};

const TypedLetterCase typedLetterCases[] = {
    {"Caf\u00E9", "Caf\x82"},
    {"\u00FCber",
     "\x81"
     "ber"},
    {"Espa\u00F1a \u00BFs\u00ED?", "Espa\xA4\x61 \xA8s\xA1?"},
    {"\u00A3 5, \u00A5 3", "\x9C 5, \x9D 3"},
    {"\u00C7a \u00C9t\u00E9 \u00C5land \u00C6sir", "\x80\x61 \x90t\x82 \x8Fland \x92sir"},
    {"\u03B1\u00DF\u03C0 \u2591\u2588 \u00B0", "\xE0\xE1\xE3 \xB0\xDB \xF8"},
};

TEST(EditSave, LettersTheCodePageHasAreSavedAsItsBytes) {
    for (const TypedLetterCase& c : typedLetterCases) {
        SCOPED_TRACE(c.typed);
        Castle castle(sampleLike);
        Json model = castle.load();
        model["events"][1]["text"] = c.typed;
        Json saved = castle.save(model);
        ASSERT_TRUE(saved["ok"]) << saved.dump();
        EXPECT_EQ(castle.gameText(),
                  withLine(sampleLike, 13, std::string("1,1,n,r,-,") + c.bytes + "\r\n"));
        Json typed = Json::parse(edit::typedTextJson(castle.session, c.typed));
        EXPECT_TRUE(typed["lacking"].empty()) << typed.dump();
        // Loaded again, the text is what was typed.
        EXPECT_EQ(castle.load()["events"][1]["text"], c.typed);
    }
}

// A letter the code page lacks, with where and how often it appears in the typed text and the
// suggested nearest letters the page has.
struct LackingCase {
    const char* typed;
    const char* letter;
    const char* code;
    // In the last case, U+1D11E takes two UTF-16 units, so the letter after it stands at 2.
    int at;  // in UTF-16 units, as the page counts
    // How many times the letter occurs: ő twice in "Gőzős".
    int count;
    std::vector<std::string> nearest;
};

const LackingCase lackingCases[] = {
    {"G\u0151z\u0151s", "\u0151", "U+0151", 1, 2, {"\u00F6", "o"}},
    {"\u0170r", "\u0170", "U+0170", 0, 1, {"\u00DC", "U"}},
    {"say \u201Chi\u201D", "\u201C", "U+201C", 4, 1, {"\""}},
    {"a \u2014 b", "\u2014", "U+2014", 2, 1, {"-"}},
    {"5 \u20AC", "\u20AC", "U+20AC", 2, 1, {"E", "EUR"}},
    {"wait\u2026", "\u2026", "U+2026", 4, 1, {"...", "."}},
    {"\u0161ah", "\u0161", "U+0161", 0, 1, {"s"}},
    {"\U0001D11E\u6F22", "\u6F22", "U+6F22", 2, 1, {}},
};

TEST(EditTypedText, NamesEachLetterTheCodePageLacksWithTheNearestItHas) {
    Castle castle(sampleLike);
    for (const LackingCase& c : lackingCases) {
        SCOPED_TRACE(c.typed);
        Json typed = Json::parse(edit::typedTextJson(castle.session, c.typed));
        ASSERT_TRUE(typed["ok"]);
        const Json& lacking = typed["lacking"];
        ASSERT_FALSE(lacking.empty());
        // Several letters can be lacking in one text, so the expected one is searched for by
        // character.
        auto named = std::find_if(lacking.begin(), lacking.end(),
                                  [&](const Json& l) { return l["character"] == c.letter; });
        ASSERT_NE(named, lacking.end()) << typed.dump();
        const Json& last = *named;
        EXPECT_EQ(last["character"], c.letter);
        EXPECT_EQ(last["code"], c.code);
        EXPECT_EQ(last["at"], c.at);
        EXPECT_EQ(last["count"], c.count);
        EXPECT_EQ(last["nearest"].get<std::vector<std::string>>(), c.nearest);
    }
}

// The file holds 53 records and the model the first 51. If one of those 51 were removed and the
// file written, k51 would move into a slot and the game would read it.
TEST(EditSave, AFileTheGameWouldReadDifferentlyIsNotWritten) {
    // Records past the 51st wait at the end of the file: removing one would
    // let the first of them take its slot.
    const std::string text = surplusRecords();
    Castle castle(text);
    Json model = castle.load();
    ASSERT_EQ(model["events"].size(), 51u);
    model["events"].erase(model["events"].begin() + 3);
    Json saved = castle.save(model);
    EXPECT_FALSE(saved["ok"]);
    EXPECT_NE(std::string(saved["error"]).find("differently"), std::string::npos) << saved.dump();
    EXPECT_EQ(castle.gameText(), text);
}

TEST(EditCheck, SaysWhatDruskCheckPrintsOrWhyItCannotCheck) {
    TempDir dir;
    ASSERT_TRUE(testing::writeCastle(dir.path(), sampleLike));
    // Removing a view picture gives the checker a failure to report.
    std::filesystem::remove(dir.path() + "/img/0_1_w.bmp");
    testing::ProgramRun run =
        testing::runProgram(DRUSK_CHECK_BINARY, dir.path(), {}, 60, {"--format=json"});
    ASSERT_EQ(run.exitStatus, 1) << run.err;
    edit::EditSession session(dir.path());
    EXPECT_EQ(edit::checkCastleJson(session), run.out);

    TempDir empty;
    edit::EditSession nothing(empty.path());
    // Without game.txt there is nothing to check, and the error names the file.
    Json answer = Json::parse(edit::checkCastleJson(nothing));
    EXPECT_FALSE(answer["ok"]);
    EXPECT_NE(std::string(answer["error"]).find("game.txt"), std::string::npos) << answer.dump();
}

// Every picture a pattern no other place shares, so that a frame of the
// wrong room, facing or scale cannot pass for the right one.
std::vector<uint32_t> patternPicture(const std::string& name) {
    // The seed comes from the picture's name, so every file gets a different offset. Red runs with
    // x, green with y, blue alternates 0x30 and 0xC0 in 8 by 8 squares, and alpha is opaque. For
    // example, at (0, 0) blue is 0x30.
    uint32_t seed = static_cast<uint32_t>(std::hash<std::string>{}(name));
    std::vector<uint32_t> colours(640 * 480);
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x)
            colours[y * 640 + x] = 0xFF000000 | ((x + seed) & 0xFF) << 16 |
                                   ((y + (seed >> 8)) & 0xFF) << 8 |
                                   ((x / 8 + y / 8) % 2 ? 0xC0 : 0x30);
    return colours;
}

// A frame to compose: row, column, facing, event slot (or plainView), and the desktop frame it
// must equal.
struct FrameCase {
    int32_t row, column, facing, slot;
    int frame;  // of the desktop's frames, after the keys below
};

// Desktop frames after the title's key: 1 the start with no key, 2 a step
// east into (1, 0) where "_" greets, 3 the key k there, 4 a turn south.
const char* const desktopKeys[] = {" ", "up", "k", "right"};
// Slot 0 is the first record (key k) and slot 1 the second ("_" greeting). Facing 3 is east, and
// (0, 1) is where the step east ends.
const FrameCase frameCases[] = {
    {0, 0, 3, edit::plainView, 1},
    {0, 1, 3, 1, 2},
    {0, 1, 3, 0, 3},
    {0, 1, 2, edit::plainView, 4},
    // A slot's key pressed where none of its events are: the plain view.
    {0, 0, 3, 1, 1},
};

TEST(EditFrame, EqualsTheFrameTheDesktopProgramComposes) {
    TempDir dir;
    const std::string game = mapLines("\n") + "0,0,3\n'\n0,1,e,k,-,You pressed k\n" +
                             "'\n0,1,e,_,chime,Welcome to the east room^Two lines of text\n" +
                             "'\n1,1,s,_%,-,Fatal\n";
    // Writes the castle with a pattern picture for every view.
    ASSERT_TRUE(testing::writeCastle(dir.path(), game, patternPicture));
    const std::string helper = dir.path() + "/web_test_helper";
    testing::copyExecutable(DRUSK_WEB_TEST_HELPER, helper);
    std::vector<std::string> arguments = {"frames", dir.path() + "/frames"};
    arguments.insert(arguments.end(), std::begin(desktopKeys), std::end(desktopKeys));
    // The helper composes the desktop frames for the keys given and writes them numbered from 1 as
    // .rgba files under frames.
    testing::ProgramRun run = testing::runProgram(helper, dir.path(), {}, 60, arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    // The frames compared differ from each other, so none passes for another.
    std::set<std::string> distinct;
    for (int frame = 1; frame <= 4; ++frame)
        distinct.insert(readFile(dir.path() + "/frames/" + std::to_string(frame) + ".rgba"));
    // Four different files, so a right answer cannot match the wrong frame.
    EXPECT_EQ(distinct.size(), 4u);

    edit::EditSession session(dir.path());
    for (const FrameCase& c : frameCases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " column " + std::to_string(c.column) +
                     " facing " + std::to_string(c.facing) + " slot " + std::to_string(c.slot));
        const uint8_t* pixels = edit::composeFrameRgba(session, c.row, c.column, c.facing, c.slot);
        ASSERT_NE(pixels, nullptr) << session.lastError;
        std::string expected =
            readFile(dir.path() + "/frames/" + std::to_string(c.frame) + ".rgba");
        // 640 by 480 pixels of four bytes each.
        ASSERT_EQ(expected.size(), size_t{640 * 480 * 4});
        size_t differing = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            differing += static_cast<uint8_t>(expected[i]) != pixels[i];
        EXPECT_EQ(differing, 0u);
    }
}

TEST(EditFrame, AFatalEventShowsTheGameOverPictureAndNoSlotIsRefused) {
    TempDir dir;
    const std::string game = mapLines("\n") + "0,0,3\n'\n0,1,e,_%,-,Fatal\n";
    ASSERT_TRUE(testing::writeCastle(dir.path(), game, patternPicture));
    edit::EditSession session(dir.path());
    const uint8_t* fatal = edit::composeFrameRgba(session, 0, 1, 3, 0);
    ASSERT_NE(fatal, nullptr) << session.lastError;
    std::vector<uint8_t> fatalFrame(fatal, fatal + 640 * 480 * 4);
    // The same name gives the same pattern, so this is exactly the game-over picture written into
    // the castle.
    std::vector<uint32_t> gameOver = patternPicture("img/gameover.bmp");
    // The game-over picture is laid over the view where it is opaque; the
    // pattern here is opaque everywhere.
    size_t matching = 0;
    for (size_t i = 0; i < gameOver.size(); ++i) {
        // Frames are RGBA bytes; the red, green and blue bytes are packed as 0xRRGGBB to compare
        // with the pattern.
        uint32_t shown = uint32_t{fatalFrame[i * 4]} << 16 | uint32_t{fatalFrame[i * 4 + 1]} << 8 |
                         fatalFrame[i * 4 + 2];
        matching += shown == (gameOver[i] & 0xFFFFFF);
    }
    EXPECT_EQ(matching, gameOver.size());
    // An event where the player never stands: the checker's dark frame.
    Castle nowhere(mapLines("\n") + "0,0,3\n'\n7,5,n,_,-,Nobody reads this\n");
    // writeCastle writes the castle again with pictures, using the text Castle already wrote.
    ASSERT_TRUE(testing::writeCastle(nowhere.dir.path(), nowhere.gameText(), patternPicture));
    const uint8_t* dark = edit::composeFrameRgba(nowhere.session, 7, 5, north, 0);
    ASSERT_NE(dark, nullptr) << nowhere.session.lastError;
    // Only the first pixel is checked: grey 0x20 in each colour, fully opaque.
    EXPECT_EQ(std::vector<uint8_t>(dark, dark + 4), (std::vector<uint8_t>{0x20, 0x20, 0x20, 0xFF}));
    // Slots run 0 to 50, so 51 is refused and composes nothing.
    EXPECT_EQ(edit::composeFrameRgba(session, 0, 1, 3, 51), nullptr);
    EXPECT_NE(session.lastError.find("slot"), std::string::npos);
}

// A picture of many colours: gradients across and down, and a band of
// small squares.
std::vector<uint32_t> photoLike(int32_t width, int32_t height) {
    // Red rises with x and green with y, from 0 up to just under 255 (x = 639 of 640 gives 254).
    // Blue alternates 40 and 200 in 16-pixel squares.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] =
                static_cast<uint32_t>((x * 255 / width) << 16 | (y * 255 / height) << 8 |
                                      ((x / 16 + y / 16) % 2 ? 200 : 40));
    return pixels;
}

class EditConvert : public ::testing::Test {
  protected:
    // Each test opens the game's memory screen before loaded() uses the game's image calls, and
    // closes it afterwards.
    void SetUp() override { ASSERT_EQ(openGameMemoryScreen(), 0); }
    void TearDown() override { closeScreen(); }

    // The file as the game's bitmap loader reads it, 0x00RRGGBB.
    static std::vector<uint32_t> loaded(const std::string& path) {
        // Reads the file into a 640 by 480 image with the game's loader and masks off the top byte
        // of each pixel.
        Image* image = createImage(640, 480);
        EXPECT_EQ(loadBitmap(path, image), Ok);
        std::vector<uint32_t> pixels;
        for (uint32_t y = 0; y < 480; ++y)
            for (uint32_t x = 0; x < 640; ++x)
                pixels.push_back(imageRow(image, y)[x] & 0xFFFFFF);
        destroyImage(image);
        return pixels;
    }
    TempDir dir;
};

TEST_F(EditConvert, TrueColourKeepsEveryPixel) {
    std::vector<uint32_t> picture = photoLike(640, 480);
    ASSERT_TRUE(writePng(dir.path() + "/in.png", 640, 480, picture));
    // 640 by 480 needs no scaling, and at 24 bits every pixel must survive as it was.
    edit::Conversion c = edit::convertPicture(dir.path() + "/in.png", dir.path() + "/out.bmp", 24);
    ASSERT_EQ(c.reason, "");
    EXPECT_FALSE(c.scaled);
    EXPECT_EQ(loaded(dir.path() + "/out.bmp"), picture);
}

TEST_F(EditConvert, PaletteStaysCloseToTheColours) {
    std::vector<uint32_t> picture = photoLike(640, 480);
    ASSERT_TRUE(writePng(dir.path() + "/in.png", 640, 480, picture));
    edit::Conversion c = edit::convertPicture(dir.path() + "/in.png", dir.path() + "/out.bmp", 8);
    ASSERT_EQ(c.reason, "");
    // At 8 bits the palette must use more than half of its 256 entries.
    EXPECT_GT(c.colours, 128);
    EXPECT_LE(c.colours, 256);
    std::vector<uint32_t> got = loaded(dir.path() + "/out.bmp");
    double total = 0;
    int worst = 0;
    for (size_t i = 0; i < picture.size(); ++i) {
        for (int shift : {16, 8, 0}) {
            int error = std::abs(static_cast<int>(picture[i] >> shift & 0xFF) -
                                 static_cast<int>(got[i] >> shift & 0xFF));
            total += error;
            worst = std::max(worst, error);
        }
    }
    // The mean error per channel must stay under 6 and no channel may be off by 48 or more.
    EXPECT_LT(total / (picture.size() * 3.0), 6.0);
    EXPECT_LT(worst, 48);
}

TEST_F(EditConvert, FewColoursKeepThemExactlyAndOtherSizesAreStretched) {
    // A 320 by 200 picture of one colour.
    std::vector<uint32_t> flat(320 * 200, 0x336699);
    ASSERT_TRUE(writePng(dir.path() + "/small.png", 320, 200, flat));
    edit::Conversion c =
        edit::convertPicture(dir.path() + "/small.png", dir.path() + "/out.bmp", 8);
    ASSERT_EQ(c.reason, "");
    EXPECT_TRUE(c.scaled);
    // width and height report the source picture, not the 640 by 480 written.
    EXPECT_EQ(c.width, 320);
    EXPECT_EQ(c.height, 200);
    EXPECT_EQ(c.colours, 1);
    // One colour is kept exactly, and the stretched file is that colour throughout.
    EXPECT_EQ(loaded(dir.path() + "/out.bmp"), std::vector<uint32_t>(640 * 480, 0x336699));
}

// The two headers of a 24-bit BMP of that size, and no pixels.
std::string bmpHeaderOnly(int32_t width, int32_t height) {
    // 54 bytes: the 14-byte file header and the 40-byte info header, with no pixel bytes after
    // them.
    std::string header(54, '\0');
    auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header[at + i] = static_cast<char>(value >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    // The file size claims the pixels: for 16384 by 2441 that is 54 + 119,980,032 bytes. One row
    // alone is 49,152 bytes, far more than the 54 the file holds.
    put(2, 54 + static_cast<uint32_t>(width) * height * 3, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    return header;
}

// A PNG's signature and header chunk for an RGBA picture of that size.
std::string pngHeader(uint32_t width, uint32_t height, uint8_t bitDepth) {
    // IHDR body: big-endian width and height, then bit depth and colour type 6 (RGBA), with
    // compression, filter and interlace all 0.
    std::string data = "IHDR";
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            data.push_back(static_cast<char>(value >> shift));
    data += std::string{static_cast<char>(bitDepth), 6, 0, 0, 0};
    // CRC-32 over the chunk type and data, bit by bit with the reflected polynomial PNG uses. 0u -
    // (crc & 1) is all ones only when the low bit is set.
    uint32_t crc = ~0u;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    std::string out = "\x89PNG\r\n\x1A\n";
    // The length field is 13 bytes of IHDR data. With the 8-byte signature and the CRC this makes
    // 33 bytes in all.
    out += std::string{0, 0, 0, 13} + data;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(crc >> shift));
    return out;
}

// A conversion that must fail: the input file name, the requested bits, and a phrase its reason
// must contain.
struct ConvertRefusal {
    const char* name;
    std::string file;  // written as in.png; none for ""
    int32_t bits;
    const char* reason;
};

TEST_F(EditConvert, PicturesThatCannotBeConvertedAreRefusedWithTheirReason) {
    ASSERT_TRUE(writePng(dir.path() + "/wide.png", 20000, 1, std::vector<uint32_t>(20000, 0)));
    ASSERT_TRUE(writePng(dir.path() + "/ok.png", 4, 4, std::vector<uint32_t>(16, 0)));
    dir.write("text.png", "game.txt is no picture\n");
    // 40 bytes of a real PNG: the header plus a few bytes of the next chunk.
    dir.write("cut.png", readFile(dir.path() + "/ok.png").substr(0, 40));
    // The signature and the header chunk of a PNG and nothing after them.
    dir.write("header.png", readFile(dir.path() + "/ok.png").substr(0, 33));
    dir.write("pixelless.bmp", bmpHeaderOnly(16384, 2441));
    // 16384 by 2441 at 16 bits per RGBA sample is 319,946,752 bytes of samples.
    dir.write("deep.png", pngHeader(16384, 2441, 16));
    const ConvertRefusal cases[] = {
        {"not a picture", "text.png", 24, "not a PNG, JPEG or BMP"},
        {"cut short", "cut.png", 24, "cannot be decoded"},
        {"missing", "none.png", 24, "cannot be opened"},
        {"too wide", "wide.png", 24, "larger than any view"},
        {"header only", "header.png", 24, "cannot be decoded as a picture (its data ends early"},
        {"BMP without its pixels", "pixelless.bmp", 24,
         "its header is damaged: one row of 16384 pixels needs more bytes than the whole file "
         "holds"},
        {"16-bit samples too many to decode", "deep.png", 24, "too large to convert here"},
        {"16 bits", "ok.png", 16, "8 or 24 bits"},
    };
    // Every refusal must leave this text in out.bmp.
    dir.write("out.bmp", "the view as it was");
    // Blocks making out.bmp.edit-new, so a conversion that succeeds still cannot write its file.
    std::filesystem::create_directory(dir.path() + "/out.bmp.edit-new");
    for (const ConvertRefusal& r : cases) {
        SCOPED_TRACE(r.name);
        edit::Conversion c =
            edit::convertPicture(dir.path() + "/" + r.file, dir.path() + "/out.bmp", r.bits);
        EXPECT_NE(c.reason.find(r.reason), std::string::npos) << c.reason;
        EXPECT_EQ(readFile(dir.path() + "/out.bmp"), "the view as it was");
    }
    // A picture that converts but cannot be written leaves the old one too.
    edit::Conversion c = edit::convertPicture(dir.path() + "/ok.png", dir.path() + "/out.bmp", 24);
    EXPECT_NE(c.reason.find("cannot be written"), std::string::npos) << c.reason;
    EXPECT_EQ(readFile(dir.path() + "/out.bmp"), "the view as it was");
}

}  // namespace
}  // namespace drusk
