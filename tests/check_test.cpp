// drusk-check run as a castle author runs it, on castles written here: one
// planted fault per kind, each found in its file, on its line, with its
// severity; the exit statuses; the sample castle; and preview frames equal
// to the frames the game composes from the same files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "audio_support.h"
#include "castle_writer.h"
#include "formats/bmp_writer.h"
#include "run_program.h"
#include "temp_dir.h"

namespace drusk {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::ProgramRun;
using testing::readFile;
using testing::runProgram;
using testing::TempDir;

// The checker's path comes from the build.
const std::string checker = DRUSK_CHECK_BINARY;

// Rooms (0,0) (1,0) (2,0) (2,1) (2,2) (3,2), all reachable from the start;
// the events on lines 11, 13 and 15.
std::vector<std::string> cleanLines() {
    // The trailing numbers are 1-based game.txt line numbers, the same ones setLine takes and the
    // expected findings name.
    return {
        "1,1,1,0,0,0",  // 1
        "0,0,1,0,0,0",  // 2
        "0,0,1,1,0,0",  // 3
        "0,0,0,0,0,0",  // 4
        "0,0,0,0,0,0",  // 5
        "0,0,0,0,0,0",  // 6
        "0,0,0,0,0,0",  // 7
        "0,0,0,0,0,0",  // 8
        "0,0,3",        // 9: column 0, row 0, east
        "' arrival",
        "0,0,e,_,-,Welcome to the test castle.",  // 11
        "' a note to read",
        "0,1,n,r,chime,You read a note.",  // 13: row 0, column 1
        "' a pit",
        "2,3,e,_%,-,You fall.",  // 15: row 2, column 3
    };
}

// Every line, the last included, is followed by end. The file therefore ends in a line end, and a
// lone "\r" makes old Mac line ends throughout.
std::string joined(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

struct TestCastle {
    TempDir dir;
    // Names are joined to the castle's directory with a slash.
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }
};

void writeSounds(const TestCastle& castle) {
    testing::Tone tone;
    castle.dir.write("sfx/chime.ogg", testing::toneOggBytes(tone));
    castle.dir.write("sfx/die.ogg", testing::toneOggBytes(tone));
    castle.dir.write("sfx/castletheme.mo3", testing::beepModuleBytes());
}

// EXPECT instead of ASSERT lets a castle whose writing failed still be returned. The checker's
// findings then show what is missing.
std::unique_ptr<TestCastle> writeTestCastle(const std::string& gameText) {
    auto castle = std::make_unique<TestCastle>();
    EXPECT_TRUE(testing::writeCastle(castle->dir.path(), gameText));
    EXPECT_TRUE(testing::writeViewDescriptions(castle->dir.path()));
    writeSounds(*castle);
    return castle;
}

struct Found {
    std::string file;
    // Line and column stay 0 when the finding has none.
    int64_t line = 0;
    std::string severity;
    std::string text;
    int64_t column = 0;
    std::string help;  // the help line under it, without "help: "
};

// An empty string is not all digits, so "game.txt:" does not give a line.
bool allDigits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// FILE:LINE:COLUMN: SEVERITY: TEXT, FILE:LINE: SEVERITY: TEXT or FILE:
// SEVERITY: TEXT; the file named after `prefix`, the castle's directory as
// given to the checker. The lines under a finding (the line of game.txt
// with its caret, the help) are no findings.
std::vector<Found> parseFindings(const std::string& out, const std::string& prefix = "") {
    std::vector<Found> found;
    std::istringstream in(out);
    const std::string helpMark = "  help: ";
    for (std::string line; std::getline(in, line);) {
        // A help line attaches to the finding just before it. A help line before any finding is
        // dropped. Either way, the leading space makes the next check skip the line.
        if (line.rfind(helpMark, 0) == 0 && !found.empty())
            found.back().help = line.substr(helpMark.size());
        if (line.empty() || line[0] == ' ') continue;
        // The first severity marker on the line; the text may hold others.
        size_t at = std::string::npos;
        std::string severity;
        // The earliest of ": error: ", ": warning: " and ": note: " wins. In "a: error: the note:
        // x" the severity is error and the text is "the note: x".
        for (const char* word : {"error", "warning", "note"}) {
            size_t p = line.find(std::string(": ") + word + ": ");
            if (p < at) at = p, severity = word;
        }
        if (at == std::string::npos) continue;
        // The text begins after the colon, the space, the word, the colon and the space: the
        // word's size plus 4.
        Found f{line.substr(0, at), 0, severity, line.substr(at + severity.size() + 4), 0, ""};
        for (int part = 0; part < 2; ++part) {
            size_t colon = f.file.rfind(':');
            if (colon == std::string::npos || !allDigits(f.file.substr(colon + 1))) break;
            f.column = f.line;
            f.line = std::stoll(f.file.substr(colon + 1));
            f.file.resize(colon);
        }
        // The prefix is removed only where the file starts with it, so a finding about a path
        // outside the castle keeps its full name.
        if (!prefix.empty() && f.file.rfind(prefix, 0) == 0) f.file.erase(0, prefix.size());
        found.push_back(f);
    }
    return found;
}

// "N errors, M warnings", singular for one.
bool isSummary(const std::string& line) {
    std::istringstream in(line);
    std::string errors, errorWord, warnings, warningWord, rest;
    in >> errors >> errorWord >> warnings >> warningWord;
    return allDigits(errors) && (errorWord == "error," || errorWord == "errors,") &&
           allDigits(warnings) && (warningWord == "warning" || warningWord == "warnings") &&
           !(in >> rest);
}

// Trailing line ends are dropped first, so the summary is found even when the output ends in blank
// lines. Output without a line end is its own last line.
std::string lastLine(const std::string& out) {
    std::string text = out;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
}

// The checker runs in the castle's directory. Extra options come before the castle's path, which
// is always the last argument.
ProgramRun check(const std::string& dir, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = extra;
    arguments.push_back(dir);
    return runProgram(checker, dir, {}, 60, arguments);
}

// A clean castle gives the summary alone on standard output and nothing on standard error.
TEST(CheckClean, CleanCastleHasNoFindingAtAll) {
    auto castle = writeTestCastle(joined(cleanLines()));
    ProgramRun run = check(castle->dir.path());
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_TRUE(parseFindings(run.out).empty()) << run.out;
    EXPECT_EQ(run.out, "0 errors, 0 warnings\n");
    EXPECT_EQ(run.err, "");
}

struct Expected {
    std::string file;
    int64_t line;
    std::string severity;
    std::string words;      // a part of the text
    // An empty help matches any help line, including none, because every string contains the empty
    // string.
    std::string help = "";  // a part of the help line, the correction
};

// editText changes cleanLines before the castle is written. editFiles runs after writing, so it
// can remove, rename or overwrite what writeTestCastle put there. lineEnd is passed to joined.
struct PlantedFault {
    const char* name;
    std::function<void(std::vector<std::string>&)> editText;
    std::function<void(const TestCastle&)> editFiles;
    std::vector<Expected> expected;
    std::string lineEnd = "\n";
};

// The text in UTF-16 or UTF-32, little-endian with its byte-order mark, as
// Windows editors save "Unicode".
std::string wide(const std::string& text, size_t width) {
    // Every byte of text becomes one unit by following it with width - 1 zero bytes. That holds
    // for the one-byte characters of cleanLines.
    std::string out = width == 2 ? std::string("\xFF\xFE", 2) : std::string("\xFF\xFE\0\0", 4);
    for (char c : text) {
        out.push_back(c);
        out.append(width - 1, '\0');
    }
    return out;
}

void setLine(std::vector<std::string>& lines, int number, const std::string& text) {
    // Numbers are 1-based, as in the comments of cleanLines.
    lines[static_cast<size_t>(number - 1)] = text;
}

void removeFile(const TestCastle& castle, const std::string& name) {
    fs::remove(castle.path(name));
}

// A 320 by 240 picture, for the size warnings on views, the title and the game-over picture.
std::string smallPicture() {
    BmpFormat format;
    BmpPicture picture;
    std::vector<uint32_t> colours(320 * 240, 0xFF204060);
    pictureFromColours(320, 240, colours, format, picture);
    return encodeBmp(picture, format);
}

// A flat 640 by 480 picture in the given format, cut to `keep` bytes when
// that is given.
std::string pictureIn(BmpFormat format, size_t keep = std::string::npos) {
    BmpPicture picture;
    std::vector<uint32_t> colours(640 * 480, 0xFF204060);
    pictureFromColours(640, 480, colours, format, picture);
    // With keep left at npos, substr keeps the whole file.
    return encodeBmp(picture, format).substr(0, keep);
}

std::string flatPicture() {
    return pictureIn(BmpFormat{});
}

// The header's compression field takes the given value; ViewCompressionUnread passes 4.
std::string pictureWithCompression(uint32_t compression) {
    BmpFormat format;
    format.compression = compression;
    format.pixelData = std::string(640 * 480 * 3, '\0');
    BmpPicture picture;
    std::vector<uint32_t> colours(640 * 480, 0xFF204060);
    pictureFromColours(640, 480, colours, format, picture);
    return encodeBmp(picture, format);
}

// Bit-field compression with 8 bits per pixel. ViewBitFieldsOnIndices expects the checker to
// refuse this from the header alone.
BmpFormat eightBitsWithBitFields() {
    BmpFormat format;
    format.bitCount = 8;
    format.compression = BitFields;
    return format;
}

// 16 bits with bit fields after a 40-byte info header, the file cut in the
// middle of the masks.
std::string pictureWithMasksCut() {
    BmpFormat format;
    format.bitCount = 16;
    format.compression = BitFields;
    defaultMasks(16, format.masks);
    // The 14-byte file header and the 40-byte info header end at byte 54. Six more bytes stop the
    // file partway through the masks that follow.
    return pictureIn(format, 14 + 40 + 6);
}

// Cases that leave game.txt or the files as writeTestCastle made them.
const auto noText = [](std::vector<std::string>&) {};
const auto noFiles = [](const TestCastle&) {};

std::vector<PlantedFault> plantedFaults() {
    // Each case plants one fault in the clean castle. Its expected findings must all appear, and
    // no other error or sound finding may.
    std::vector<PlantedFault> faults = {
        {"MissingViews",
         noText,
         [](const TestCastle& c) {
             // Two views at different cells go missing; each is its own error.
             removeFile(c, "img/0_2_e.bmp");
             removeFile(c, "img/2_3_s.bmp");
         },
         {{"img/0_2_e.bmp", 0, "error", "missing"}, {"img/2_3_s.bmp", 0, "error", "missing"}}},
        {"ViewInOtherCase",
         noText,
         [](const TestCastle& c) { fs::rename(c.path("img/0_2_e.bmp"), c.path("img/0_2_E.bmp")); },
         // The file meant is named in the help, and is no unused file.
         {{"img/0_2_e.bmp", 0, "error", "img/0_2_E.bmp exists",
           "rename img/0_2_E.bmp to img/0_2_e.bmp"}}},
        {"ViewNotBmp",
         noText,
         [](const TestCastle& c) { c.dir.write("img/0_0_n.bmp", "hello"); },
         {{"img/0_0_n.bmp", 0, "error", "not a BMP"}}},
        {"ViewCompressionUnread",
         noText,
         [](const TestCastle& c) { c.dir.write("img/0_0_w.bmp", pictureWithCompression(4)); },
         {{"img/0_0_w.bmp", 0, "error", "compression 4"}}},
        // Refused in the header: the header's reason, not damaged pixels.
        {"ViewBitFieldsOnIndices",
         noText,
         [](const TestCastle& c) {
             // The file ends after its header in this format; the finding gives the header's
             // reason.
             c.dir.write("img/0_0_s.bmp", pictureIn(eightBitsWithBitFields()));
         },
         {{"img/0_0_s.bmp", 0, "error",
           "the game cannot read this picture: it uses bit-field compression (3) with 8 bits per "
           "pixel, which the game does not read"}}},
        {"ViewMasksCut",
         noText,
         [](const TestCastle& c) { c.dir.write("img/0_0_e.bmp", pictureWithMasksCut()); },
         {{"img/0_0_e.bmp", 0, "error",
           "the game cannot read this picture: the file ends inside its bit-field masks"}}},
        {"ViewCutShort",
         noText,
         [](const TestCastle& c) {
             // This keeps the 54 header bytes and 100 rows of 640 pixels at 3 bytes each: 54 +
             // 192000 bytes.
             c.dir.write("img/1_2_s.bmp", flatPicture().substr(0, 54 + 640 * 3 * 100));
         },
         {{"img/1_2_s.bmp", 0, "error", "rows 380 to 479"}}},
        {"ViewSmaller",
         noText,
         [](const TestCastle& c) { c.dir.write("img/0_1_n.bmp", smallPicture()); },
         {{"img/0_1_n.bmp", 0, "warning",
           "the picture is 320 by 240 pixels, not 640 by 480: a magenta margin shows to the right "
           "or below it"}}},
        {"EventCellNoRoom",
         [](auto& l) { setLine(l, 11, "5,5,e,_,-,Nowhere."); },
         noFiles,
         {{"game.txt", 11, "error", "no room"}}},
        {"EventOutsideMap",
         [](auto& l) { setLine(l, 11, "9,0,e,_,-,Nowhere."); },
         noFiles,
         {{"game.txt", 11, "error", "outside the map"}}},
        {"CapitalKey",
         [](auto& l) { setLine(l, 13, "0,1,n,R,chime,You read a note."); },
         noFiles,
         {{"game.txt", 13, "error", "capital letter", "0,1,n,r,chime,You read a note."}}},
        {"BlankAfterKey",
         [](auto& l) { setLine(l, 11, "0,0,e,_ ,-,Welcome."); },
         noFiles,
         {{"game.txt", 11, "error", "blank after it"}}},
        {"BlankBeforeKey",
         [](auto& l) { setLine(l, 13, "0,1,n,\" r\",chime,Note."); },
         noFiles,
         {{"game.txt", 13, "error", "blank before it"}}},
        {"KeyTooLong",
         [](auto& l) { setLine(l, 13, "0,1,n,read,chime,Note."); },
         noFiles,
         {{"game.txt", 13, "error", "longer than any key"}}},
        {"KeyTwoCharacters",
         [](auto& l) { setLine(l, 13, "0,1,n,rr,chime,Note."); },
         noFiles,
         {{"game.txt", 13, "error", "two characters"}}},
        {"RecordsPastTheLast",
         [](auto& l) {
             for (int i = 0; i < 49; ++i) {
                 l.push_back("' filler");
                 l.push_back("0,0,w,x,-,Filler.");
             }
         },
         noFiles,
         {{"game.txt", 15 + 2 * 49, "error", "record 52"}}},
        {"StartFacingOutOfRange",
         [](auto& l) { setLine(l, 9, "0,0,4"); },
         noFiles,
         {{"game.txt", 9, "error", "start facing 4"}}},
        {"StartOutsideGrid",
         [](auto& l) { setLine(l, 9, "6,0,3"); },
         noFiles,
         {{"game.txt", 9, "error", "start column 6"}}},
        {"StartRowOutsideGrid",
         [](auto& l) { setLine(l, 9, "0,8,3"); },
         noFiles,
         {{"game.txt", 9, "error", "start row 8"}}},
        {"UnreachableRoom",
         [](auto& l) { setLine(l, 8, "0,0,0,0,0,1"); },
         noFiles,
         {{"game.txt", 8, "warning", "cannot be reached"}}},
        {"EventInUnreachableRoom",
         [](auto& l) {
             setLine(l, 8, "0,0,0,0,0,1");
             l.push_back("' far away");
             l.push_back("7,5,n,_,-,Far away.");
         },
         noFiles,
         {{"game.txt", 8, "warning", "cannot be reached"},
          {"game.txt", 17, "warning", "never sees it"}}},
        {"StartNoRoom",
         [](auto& l) { setLine(l, 9, "0,1,3"); },
         noFiles,
         {{"game.txt", 9, "warning", "is no room"}}},
        {"FacingNotALetter",
         [](auto& l) { setLine(l, 13, "0,1,north,r,chime,Note."); },
         noFiles,
         {{"game.txt", 13, "warning", "faces north", "write n: 0,1,n,r,chime,Note."}}},
        {"ShadowedByAnyKey",
         [](auto& l) {
             l.push_back("' hidden");
             l.push_back("0,0,e,k,-,Never seen.");
         },
         noFiles,
         {{"game.txt", 17, "warning", "line 11"}}},
        {"ShadowedBySameKey",
         [](auto& l) {
             l.push_back("' hidden");
             l.push_back("0,1,n,r,-,Never seen.");
         },
         noFiles,
         {{"game.txt", 17, "warning", "line 13"}}},
        {"MessageLineTooLong",
         [](auto& l) { setLine(l, 11, "0,0,e,_,-,Short.^" + std::string(85, 'x')); },
         noFiles,
         {{"game.txt", 11, "warning", "message line 2 is 85 characters"}}},
        {"MessageTooManyLines",
         [](auto& l) { setLine(l, 11, "0,0,e,_,-,1^2^3^4^5^6^7^8^9^10^11"); },
         noFiles,
         {{"game.txt", 11, "warning", "11 lines"}}},
        {"MessageInUtf8",
         [](auto& l) { setLine(l, 11, "0,0,e,_,-,Caf\xC3\xA9 au lait."); },
         noFiles,
         {{"game.txt", 11, "warning", "0x82"}}},
        {"SoundMissing",
         noText,
         [](const TestCastle& c) { removeFile(c, "sfx/chime.ogg"); },
         {{"sfx/chime.ogg", 0, "warning", "line 13 plays nothing"}}},
        {"SoundUndecodable",
         noText,
         [](const TestCastle& c) { c.dir.write("sfx/chime.ogg", "OggS junk"); },
         {{"sfx/chime.ogg", 0, "warning", "not an Ogg Vorbis"}}},
        {"DefaultDeathSoundMissing",
         noText,
         [](const TestCastle& c) { removeFile(c, "sfx/die.ogg"); },
         {{"sfx/die.ogg", 0, "warning", "line 15"}}},
        {"MusicMissing",
         noText,
         [](const TestCastle& c) { removeFile(c, "sfx/castletheme.mo3"); },
         {{"sfx/castletheme.mo3", 0, "warning", "without music"}}},
        {"MusicUnplayable",
         noText,
         [](const TestCastle& c) { c.dir.write("sfx/castletheme.mo3", std::string(4000, 'x')); },
         {{"sfx/castletheme.mo3", 0, "warning", "not a music module"}}},
        {"DescriptionsMissing",
         noText,
         [](const TestCastle& c) {
             // Two missing descriptions make one note on img/, naming the count and one example.
             removeFile(c, "img/0_0_n.txt");
             removeFile(c, "img/0_0_w.txt");
         },
         {{"img/", 0, "note", "2 of the", "such as img/0_0_n.txt"}}},
        {"DescriptionEmpty",
         noText,
         [](const TestCastle& c) { c.dir.write("img/0_1_e.txt", " \r\n\r\n"); },
         {{"img/0_1_e.txt", 0, "warning", "description is empty"}}},
        {"DescriptionTooLongToHear",
         noText,
         [](const TestCastle& c) { c.dir.write("img/0_1_s.txt", std::string(401, 'a')); },
         {{"img/0_1_s.txt", 0, "warning", "401 characters long", "keep it to 400 characters"}}},
        {"DescriptionOfNoView",
         noText,
         [](const TestCastle& c) { c.dir.write("img/7_5_n.txt", "Nothing here."); },
         {{"img/7_5_n.txt", 0, "note", "nothing in the castle uses this file"}}},
        {"TitleMissing",
         noText,
         [](const TestCastle& c) { removeFile(c, "img/titlecard.bmp"); },
         {{"img/titlecard.bmp", 0, "warning",
           "missing: the screen shows black instead of the title at the first start, and keeps "
           "the last frame after a game over"}}},
        {"TitleSmaller",
         noText,
         [](const TestCastle& c) { c.dir.write("img/titlecard.bmp", smallPicture()); },
         {{"img/titlecard.bmp", 0, "warning",
           "the title picture is 320 by 240 pixels, not 640 by 480: to the right or below it the "
           "screen keeps what it showed before: black at the first start, the last frame after a "
           "game over"}}},
        // Laid over the frame: what it does not fill is see-through.
        {"GameOverSmaller",
         noText,
         [](const TestCastle& c) { c.dir.write("img/gameover.bmp", smallPicture()); },
         {{"img/gameover.bmp", 0, "warning",
           "the game-over picture is 320 by 240 pixels, not 640 by 480: to the right or below it "
           "the overlay is see-through, so the view shows there"}}},
        {"GameOverUnreadable",
         noText,
         [](const TestCastle& c) { c.dir.write("img/gameover.bmp", "BM"); },
         {{"img/gameover.bmp", 0, "warning", "not fully readable"}}},
        {"MapLineShort",
         [](auto& l) { setLine(l, 4, "0,0,0,0,0"); },
         noFiles,
         {{"game.txt", 4, "error", "5 values instead of 6"}}},
        // Row 2's last cell and all of row 3 read values written one place
        // further on, until line 4's extra value makes up for it.
        {"MapLineShortThenLong",
         [](auto& l) {
             setLine(l, 3, "0,0,1,1,0");
             setLine(l, 4, "0,0,0,0,0,0,0");
         },
         noFiles,
         {{"game.txt", 3, "error",
           "this map line holds 5 values instead of 6; the game reads the map and start values "
           "in order, not line by line, so 7 cells (column 5, row 2 to column 5, row 3) take "
           "values written for other cells; write 8 lines of 6 values, then the start line"},
          {"game.txt", 4, "warning", "this map line holds 7 values instead of 6"}}},
        // A trailing comma is one more, empty value: every later cell and the
        // start read the value written one place before theirs, and what is
        // left of the start line becomes the separator of an empty record.
        {"MapLineTrailingComma",
         [](auto& l) {
             // The trailing comma adds a seventh, empty value to row 1, and resize drops the
             // records so the start line ends the file. Rows 2 to 7 are shifted: 6 rows of 6 is 36
             // cells.
             setLine(l, 2, "0,0,1,0,0,0,");
             l.resize(9);
         },
         noFiles,
         {{"game.txt", 2, "error",
           "this map line holds 7 values instead of 6; the game reads the map and start values "
           "in order, not line by line, so 36 cells (column 0, row 2 to column 5, row 7) take "
           "values written for other cells, and the start takes values written elsewhere: the "
           "game reads it as column 0, row 0, facing 0;"},
          // What follows from the shifted values (rooms out of reach) is
          // left out: the map line is the cause.
          {"game.txt", 2, "warning", "the map value for column 0, row 2 is empty"},
          {"game.txt", 9, "note",
           "the game takes this line, or what is left of it, for the separator line of one more, "
           "empty event record (slot 0), in which the file ends"},
          {"sfx/chime.ogg", 0, "note", "nothing"},
          {"sfx/die.ogg", 0, "note", "nothing"}}},
        // The last map line is short and the start line makes up for it.
        {"MapShortByOneCell",
         [](auto& l) {
             // Row 7 has five values, so the map lines hold 7 * 6 + 5 = 47. The start line's first
             // value becomes the 48th, and "0,0,3" is left for the start.
             setLine(l, 8, "0,0,0,0,0");
             setLine(l, 9, "0,0,0,3");
         },
         noFiles,
         {{"game.txt", 8, "error",
           "this map line holds 5 values instead of 6; the game reads the map and start values "
           "in order, not line by line, so 1 cell (column 5, row 7) takes a value written for "
           "another cell, and the start takes values written elsewhere: the game reads it as "
           "column 0, row 0, facing 3;"},
          {"game.txt", 9, "warning",
           "the game reads 1 map value from this line, after the map's 8 lines: those hold only "
           "47 of the 48 values"}}},
        {"OneLineFile",
         [](auto& l) { l.resize(1); },
         noFiles,
         {{"game.txt", 1, "warning",
           "the file ends after 6 of the 48 map values: the game reads the other 42 as 0, no "
           "room"},
          {"game.txt", 1, "warning",
           "the file ends before the start line: the game starts at column 0, row 0, facing "
           "north"},
          {"sfx/chime.ogg", 0, "note", "nothing"},
          {"sfx/die.ogg", 0, "note", "nothing"}}},
        {"TextInMap",
         [](auto& l) { setLine(l, 2, "0,0,1,0,zz,0"); },
         noFiles,
         {{"game.txt", 2, "warning",
           "the map value \"zz\" for column 4, row 1 is not a whole number the game reads as "
           "written; it reads it as 0, no room"}}},
        {"FractionInMap",
         [](auto& l) { setLine(l, 2, "0,0,1.4,0,0,0"); },
         noFiles,
         {{"game.txt", 2, "warning",
           "the map value \"1.4\" for column 2, row 1 is not a whole number the game reads as "
           "written; it reads it as 1, a room"}}},
        // Forms the reader knows, with digits their base lacks: read as 0.
        {"OctalDigitMissing",
         [](auto& l) { setLine(l, 2, "0,0,1,&9,0,0"); },
         noFiles,
         {{"game.txt", 2, "warning",
           "the map value \"&9\" for column 3, row 1 is not a whole number the game reads as "
           "written; it reads it as 0, no room"}}},
        {"BinaryDigitMissing",
         [](auto& l) { setLine(l, 9, "0,0,&B2"); },
         noFiles,
         {{"game.txt", 9, "warning",
           "the start facing \"&B2\" is not a whole number the game reads as written; it "
           "reads it as 0"}}},
        {"EmptyStartRow",
         [](auto& l) { setLine(l, 9, "0,,3"); },
         noFiles,
         {{"game.txt", 9, "warning", "the start row is empty; the game reads it as 0"}}},
        {"TextInStart",
         [](auto& l) { setLine(l, 9, "0,0,east"); },
         noFiles,
         {{"game.txt", 9, "warning",
           "the start facing \"east\" is not a whole number the game reads as written; it "
           "reads it as 0"}}},
        // Field reads end a line at a lone CR, separator and message reads
        // only at an LF.
        {"OldMacLineEnds",
         noText,
         noFiles,
         {{"game.txt", 10, "error",
           "this line ends in a lone CR (an old Mac line end), which ends a field but not a "
           "separator line: the game reads on through line 15 as one separator line, so the "
           "event records on lines 11, 13 and 15 are never read; save game.txt with LF or CR LF "
           "line ends"},
          {"sfx/chime.ogg", 0, "note", "nothing"},
          {"sfx/die.ogg", 0, "note", "nothing"}},
         "\r"},
        {"LoneCrInMessage",
         [](auto& l) { setLine(l, 11, "0,0,e,_,-,Welcome to the test castle.\rMind the step."); },
         noFiles,
         {{"game.txt", 11, "warning",
           "this line ends in a lone CR (an old Mac line end), which ends a field but not a "
           "message: the game reads on through line 12 as part of this message, shown on one "
           "panel line with the CR drawn as \"\u266A\"; save game.txt with LF or CR LF line "
           "ends"}}},
        // The message takes in the pit's separator line, so the pit's record
        // is read as the next separator line.
        {"LoneCrLosesTheNextRecord",
         [](auto& l) {
             setLine(l, 13, "0,1,n,r,chime,You read a note.\r' a pit");
             l.erase(l.begin() + 13);
         },
         noFiles,
         {{"game.txt", 13, "error",
           "the game reads on through line 14 as part of this message; after it, records fall "
           "on separator lines, so the event record on line 15 is never read; save game.txt "
           "with LF or CR LF line ends"},
          {"sfx/die.ogg", 0, "note", "nothing"}}},
        {"LoneCrInSeparatorLosesNothing",
         [](auto& l) { setLine(l, 10, "' arrival\r' more about it"); },
         noFiles,
         {{"game.txt", 10, "note",
           "the game reads on through line 11 as one separator line, which loses nothing here"}}},
        // Without separator lines every other record is thrown away as one.
        {"SeparatorLinesLeftOut",
         [](auto& l) {
             std::vector<std::string> events = {l[10], l[12], l[14]};
             l.resize(9);
             l.insert(l.end(), events.begin(), events.end());
         },
         noFiles,
         {{"game.txt", 10, "error",
           "the event records on line 10 (\"Welcome to the test castle.\") and line 12 (\"You "
           "fall.\") are never read: the game takes the line before each record for a separator "
           "line and skips it, and a separator line is missing above line 10",
           "put a separator line, such as a comment line starting with ', above line 10"},
          {"sfx/die.ogg", 0, "note", "nothing"}}},
        {"EmptyKey",
         [](auto& l) { setLine(l, 11, "0,0,e,,-,First frame only."); },
         noFiles,
         {{"game.txt", 11, "note", "empty key"}}},
        // Without a key only the first frame fires it: at the start alone.
        {"EmptyKeyAwayFromTheStart",
         [](auto& l) { setLine(l, 13, "0,1,n,,chime,Never at the start."); },
         noFiles,
         {{"game.txt", 13, "error",
           "the event has an empty key, which fires only on the first frame of play, when the "
           "player stands at the start (column 0, row 0 facing east); this event's cell or facing "
           "is another, so it never fires (write _ to fire on every key)"}}},
        {"EmptyKeyFacingAwayFromTheStart",
         [](auto& l) { setLine(l, 11, "0,0,n,,-,The start cell, facing north."); },
         noFiles,
         {{"game.txt", 11, "error", "this event's cell or facing is another, so it never fires"}}},
        {"BlankLinesAtTheEnd",
         [](auto& l) { l.push_back(""); },
         noFiles,
         {{"game.txt", 16, "note", "blank lines"}}},
        // The root causes of hand editing, each one finding.
        {"SavedAsUtf16",
         noText,
         [](const TestCastle& c) { c.dir.write("game.txt", wide(joined(cleanLines()), 2)); },
         {{"game.txt", 1, "error", "UTF-16", "Encoding: ANSI"}}},
        {"SavedAsUtf32",
         noText,
         [](const TestCastle& c) { c.dir.write("game.txt", wide(joined(cleanLines()), 4)); },
         {{"game.txt", 1, "error", "UTF-32", "Encoding: ANSI"}}},
        // The mark hides the room at column 0, row 0.
        {"ByteOrderMark",
         [](auto& l) { setLine(l, 1, "\xEF\xBB\xBF" "1,1,1,0,0,0"); },
         noFiles,
         {{"game.txt", 1, "error", "byte-order mark", "without the byte-order mark"}}},
        {"Windows1252Message",
         [](auto& l) { setLine(l, 11, "0,0,e,_,-,D\xE9j\xE0 vu."); },
         noFiles,
         {{"game.txt", 11, "warning",
           "the player sees \"D\u0398j\u03B1 vu.\" for \"D\u00E9j\u00E0 vu.\"",
           "\u00E9 as 0x82, \u00E0 as 0x85"}}},
        // The key field reads the next line, the sound field the note's
        // record up to its first comma, the message the rest of it.
        {"TabsInRecord",
         [](auto& l) { setLine(l, 11, "0\t0\te\t_\t-\tWelcome to the test castle."); },
         noFiles,
         {{"game.txt", 11, "error",
           "parted by tabs, but the game parts fields only by commas, so it reads this record "
           "wrongly and runs on over the next lines to find its fields: the event on line 13 "
           "(\"You read a note.\") is swallowed and never read",
           "write the record with commas: 0,0,e,_,-,Welcome to the test castle."},
          {"sfx/chime.ogg", 0, "note", "nothing"}}},
        {"SemicolonsInRecord",
         [](auto& l) { setLine(l, 13, "0;1;n;r;chime;You read a note."); },
         noFiles,
         {{"game.txt", 13, "error", "parted by semicolons",
           "write the record with commas: 0,1,n,r,chime,You read a note."},
          {"sfx/chime.ogg", 0, "note", "nothing"},
          {"sfx/die.ogg", 0, "note", "nothing"}}},
        {"OneSeparatorLineMissing",
         [](auto& l) { l.erase(l.begin() + 13); },
         noFiles,
         {{"game.txt", 14, "error",
           "the event record on line 14 (\"You fall.\") is never read",
           "above line 14"},
          {"sfx/die.ogg", 0, "note", "nothing"}}},
        {"RecordCommentedOut",
         [](auto& l) { setLine(l, 13, "'0,1,n,r,chime,You read a note."); },
         noFiles,
         {{"game.txt", 13, "error", "as if it were commented out",
           "delete its record line and the separator line above it (12)"}}},
        {"RecordCommentedOutWithHash",
         [](auto& l) { setLine(l, 13, "# 0,1,n,r,chime,You read a note."); },
         noFiles,
         {{"game.txt", 13, "error", "starts with \"#\" as if it were commented out"},
          {"sfx/chime.ogg", 0, "note", "nothing"}}},
        {"EmptyGameFile",
         noText,
         [](const TestCastle& c) { c.dir.write("game.txt", ""); },
         {{"game.txt", 1, "error", "game.txt is empty", "write the map"},
          {"sfx/chime.ogg", 0, "note", "nothing"},
          {"sfx/die.ogg", 0, "note", "nothing"}}},
        {"NoRooms",
         [](auto& l) {
             // All eight map lines hold zeros, so the map has no room at all.
             for (int line = 1; line <= 8; ++line)
                 setLine(l, line, "0,0,0,0,0,0");
         },
         noFiles,
         {{"game.txt", 1, "error", "the map has no rooms", "write 1 for each room"}}},
        // Suggestions: the mend on the help line.
        {"ViewWithDoubledExtension",
         noText,
         [](const TestCastle& c) {
             // The doubled extension is renamed back in the help line.
             fs::rename(c.path("img/0_2_e.bmp"), c.path("img/0_2_e.bmp.bmp"));
         },
         {{"img/0_2_e.bmp", 0, "error", "missing", "rename img/0_2_e.bmp.bmp to img/0_2_e.bmp"}}},
        {"ViewWithDashes",
         noText,
         [](const TestCastle& c) { fs::rename(c.path("img/0_2_e.bmp"), c.path("img/0-2-e.bmp")); },
         {{"img/0_2_e.bmp", 0, "error", "missing", "rename img/0-2-e.bmp to img/0_2_e.bmp"}}},
        {"ViewMistyped",
         noText,
         [](const TestCastle& c) { fs::rename(c.path("img/0_2_e.bmp"), c.path("img/0_2_r.bmp")); },
         {{"img/0_2_e.bmp", 0, "error", "missing", "rename img/0_2_r.bmp to img/0_2_e.bmp"}}},
        {"FolderInOtherCase",
         noText,
         [](const TestCastle& c) { fs::rename(c.path("img"), c.path("Img")); },
         {{"img/", 0, "error", "24 view pictures are missing: the folder is named Img/",
           "rename the folder Img/ to img/"}}},
        {"SoundTypedWithItsExtension",
         [](auto& l) { setLine(l, 13, "0,1,n,r,chime.ogg,You read a note."); },
         noFiles,
         {{"sfx/chime.ogg.ogg", 0, "warning", "missing",
           "write the sound as \"chime\": 0,1,n,r,chime,You read a note."}}},
        {"EventRowAndColumnSwapped",
         [](auto& l) { setLine(l, 13, "1,0,n,r,chime,You read a note."); },
         noFiles,
         {{"game.txt", 13, "error", "no room", "write the row first: 0,1,n,r,chime,You read"}}},
        {"StartColumnAndRowSwapped",
         [](auto& l) { setLine(l, 9, "2,3,3"); },
         noFiles,
         {{"game.txt", 9, "warning", "is no room", "write the column first: 3,2,3"}}},
        {"FatalKeyWrittenBackwards",
         [](auto& l) { setLine(l, 15, "2,3,e,%_,-,You fall."); },
         noFiles,
         {{"game.txt", 15, "error", "two characters", "write the key as \"_%\": 2,3,e,_%,-,You"},
          {"sfx/die.ogg", 0, "note", "nothing"}}},
        {"PngNamedBmp",
         noText,
         [](const TestCastle& c) {
             // The eight-byte PNG signature followed by filler is enough for the checker to name
             // the file a PNG.
             c.dir.write("img/0_0_n.bmp", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(64, 'x'));
         },
         {{"img/0_0_n.bmp", 0, "error", "it is a PNG picture named .bmp",
           "save it as a BMP file"}}},
        // Many files nothing uses are one note, not one each.
        {"ManyUnusedFiles",
         noText,
         [](const TestCastle& c) {
             // Twenty unused sound files draw one grouped note on sfx/ instead of twenty.
             for (int i = 0; i < 20; ++i)
                 c.dir.write("sfx/old" + std::to_string(i) + ".ogg", "x");
         },
         {{"sfx/", 0, "note", "20 files nothing in the castle uses (sfx/old0.ogg, sfx/old1.ogg"}}},
        {"UnusedFile",
         noText,
         [](const TestCastle& c) { c.dir.write("sfx/old.ogg", "x"); },
         {{"sfx/old.ogg", 0, "note", "nothing"}}},
    };
    return faults;
}

// Holds no state; each case builds its own castle.
class CheckFinds : public ::testing::TestWithParam<PlantedFault> {};

// File, line and severity must be equal. Words and help need only appear within the text and help.
// An expected help of "" therefore matches any finding's help.
bool matches(const Found& f, const Expected& e) {
    return f.file == e.file && f.line == e.line && f.severity == e.severity &&
           f.text.find(e.words) != std::string::npos && f.help.find(e.help) != std::string::npos;
}

TEST_P(CheckFinds, TheFaultInItsFileOnItsLine) {
    const PlantedFault& fault = GetParam();
    std::vector<std::string> lines = cleanLines();
    // The text is edited before the castle is written, so the edit reaches the file with the
    // case's line end.
    fault.editText(lines);
    auto castle = writeTestCastle(joined(lines, fault.lineEnd));
    fault.editFiles(*castle);
    ProgramRun run = check(castle->dir.path());
    // Removing the castle's path and "/" leaves names such as game.txt and img/0_0_n.bmp, as the
    // cases write them.
    std::vector<Found> found = parseFindings(run.out, castle->dir.path() + "/");

    bool anyError = false;
    for (const Expected& e : fault.expected) {
        // The exit status must be 1 exactly when some expected finding is an error.
        anyError = anyError || e.severity == "error";
        bool seen = false;
        for (const Found& f : found)
            seen = seen || matches(f, e);
        EXPECT_TRUE(seen) << "expected " << e.file << ":" << e.line << ": " << e.severity << ": ..."
                          << e.words << "... help: ..." << e.help << "...\nin:\n"
                          << run.out;
    }
    // Nothing else is an error, and the sound files draw no finding unless
    // the fault is theirs: each such finding is one the case expects, in its
    // file, on its line, with its severity and words.
    for (const Found& f : found) {
        bool expected = false;
        for (const Expected& e : fault.expected)
            expected = expected || matches(f, e);
        // Only errors and findings about sfx/ must be expected. Other warnings and notes a case
        // does not name are let through.
        if (f.severity == "error" || f.file.rfind("sfx/", 0) == 0) {
            EXPECT_TRUE(expected) << "unexpected: " << f.file << ":" << f.line << ": " << f.severity
                                  << ": " << f.text;
        }
    }
    EXPECT_EQ(run.exitStatus, anyError ? 1 : 0) << run.out << run.err;
    // Every run ends in the summary line, whatever the findings.
    EXPECT_TRUE(isSummary(lastLine(run.out))) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Faults, CheckFinds, ::testing::ValuesIn(plantedFaults()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckOutput, SortedByFileThenLineWithCrLfLineEnds) {
    std::vector<std::string> lines = cleanLines();
    setLine(lines, 13, "0,1,n,R,chime,Note.");
    setLine(lines, 11, "5,5,e,_,-,Nowhere.");
    // CR LF line ends must leave the line numbers as they are with LF.
    auto castle = writeTestCastle(joined(lines, "\r\n"));
    removeFile(*castle, "img/0_0_n.bmp");
    ProgramRun run = check(castle->dir.path());
    std::vector<Found> found = parseFindings(run.out, castle->dir.path() + "/");
    ASSERT_EQ(found.size(), 3u) << run.out;
    EXPECT_EQ(found[0].line, 11);
    EXPECT_EQ(found[1].line, 13);
    EXPECT_EQ(found[2].file, "img/0_0_n.bmp");
    EXPECT_EQ(lastLine(run.out), "3 errors, 0 warnings");
    EXPECT_EQ(run.exitStatus, 1);
}

// Under each finding about game.txt its line, and a caret under the field;
// no colour when the output is no terminal.
TEST(CheckOutput, CaretUnderTheFieldAndHelpWithTheMend) {
    std::vector<std::string> lines = cleanLines();
    setLine(lines, 13, "0,1,n,R,chime,You read a note.");
    auto castle = writeTestCastle(joined(lines));
    ProgramRun run = check(castle->dir.path());
    // Column 7 is the key: "0,1,n," takes six characters, so R is the seventh.
    std::string where = castle->dir.path() + "/game.txt:13:7: error: the key \"R\"";
    size_t at = run.out.find(where);
    ASSERT_NE(at, std::string::npos) << run.out;
    // The text starts after the finding's own line and is compared up to the summary.
    std::string after = run.out.substr(run.out.find('\n', at) + 1);
    EXPECT_EQ(after.substr(0, after.find("1 error")),
              " 13 | 0,1,n,R,chime,You read a note.\n"
              "    |       ^\n"
              "  help: write the key as \"r\": 0,1,n,r,chime,You read a note.\n");
    // Output captured through a pipe holds no escape byte at all.
    EXPECT_EQ(run.out.find('\x1B'), std::string::npos) << run.out;
}

// On a terminal (script(1) gives the checker one) the severity is in
// colour, unless NO_COLOR is set.
TEST(CheckOutput, ColourOnATerminalUnlessNoColor) {
    std::vector<std::string> lines = cleanLines();
    setLine(lines, 13, "0,1,n,R,chime,You read a note.");
    auto castle = writeTestCastle(joined(lines));
    // script runs the command on a terminal of its own. -q keeps its own messages out, -e passes
    // on the command's status, -c gives the command, and the typescript goes to /dev/null.
    const std::string command = checker + " " + castle->dir.path();
    ProgramRun coloured =
        runProgram("/usr/bin/script", castle->dir.path(), {}, 60, {"-qec", command, "/dev/null"});
    // Bold red around "error:", then a reset.
    EXPECT_NE(coloured.out.find("\x1B[1;31merror:\x1B[0m"), std::string::npos) << coloured.out;
    ProgramRun plain = runProgram("/usr/bin/script", castle->dir.path(), {"NO_COLOR=1"}, 60,
                                  {"-qec", command, "/dev/null"});
    EXPECT_NE(plain.out.find("error: the key"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find('\x1B'), std::string::npos) << plain.out;
}

// The findings stop after the limit; the summary still counts them all.
TEST(CheckOutput, MaxErrorsStopsTheList) {
    auto castle = writeTestCastle(joined(cleanLines()));
    // Three missing views with a limit of 2: two are listed, one is counted as not shown, and the
    // summary counts all three.
    for (const char* name : {"img/0_0_n.bmp", "img/0_0_w.bmp", "img/0_0_s.bmp"})
        removeFile(*castle, name);
    ProgramRun run = check(castle->dir.path(), {"--max-errors", "2"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(parseFindings(run.out).size(), 2u) << run.out;
    EXPECT_NE(run.out.find("stopped after 2 errors (--max-errors); 1 more finding not shown"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(lastLine(run.out), "3 errors, 0 warnings");
}

// The fields of one JSON finding line, in order: names with their values
// as written (null, a number, or a string with its quotes and escapes).
std::vector<std::pair<std::string, std::string>> jsonFields(const std::string& line) {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t at = line.find('{');
    while (at != std::string::npos && at < line.size()) {
        size_t nameStart = line.find('"', at);
        if (nameStart == std::string::npos) break;
        size_t nameEnd = line.find('"', nameStart + 1);
        if (line.compare(nameEnd, 3, "\": ") != 0) break;
        size_t value = nameEnd + 3, end = value;
        if (line[value] == '"') {
            for (end = value + 1; end < line.size() && line[end] != '"'; ++end)
                end += line[end] == '\\';
            ++end;
        } else {
            end = line.find_first_of(",}", value);
        }
        fields.emplace_back(line.substr(nameStart + 1, nameEnd - nameStart - 1),
                            line.substr(value, end - value));
        // The scan goes on only while a comma follows the value. The closing brace ends it.
        at = line[end] == ',' ? end + 1 : std::string::npos;
    }
    return fields;
}

// Each finding of the JSON output on a line of its own, its fields in
// their documented order.
std::vector<std::map<std::string, std::string>> jsonFindings(const std::string& out) {
    std::vector<std::map<std::string, std::string>> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // Only lines starting with four spaces and {"file": count as findings. The header, the
        // counts and the closing lines are skipped.
        if (line.rfind("    {\"file\": ", 0) != 0) continue;
        std::map<std::string, std::string> fields;
        // The map sorts its names, so the order as written is kept apart and checked against the
        // documented order.
        std::vector<std::string> order;
        for (const auto& [name, value] : jsonFields(line)) {
            fields[name] = value;
            order.push_back(name);
        }
        EXPECT_EQ(order, (std::vector<std::string>{"file", "line", "column", "severity", "code",
                                                   "text", "help"}))
            << line;
        found.push_back(fields);
    }
    return found;
}

TEST(CheckOutput, JsonHoldsEveryFieldOfEveryFinding) {
    std::vector<std::string> lines = cleanLines();
    setLine(lines, 13, "0,1,n,R,chime,You read a note.");
    auto castle = writeTestCastle(joined(lines));
    removeFile(*castle, "img/0_0_n.bmp");
    ProgramRun run = check(castle->dir.path(), {"--format=json"});
    EXPECT_EQ(run.exitStatus, 1);
    // The report opens with the findings array; the counts follow after it.
    EXPECT_EQ(run.out.rfind("{\n  \"findings\": [\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\n  ],\n  \"errors\": 2,\n  \"warnings\": 0,\n  \"notes\": 0\n}\n"),
              std::string::npos)
        << run.out;
    auto found = jsonFindings(run.out);
    ASSERT_EQ(found.size(), 2u) << run.out;
    const std::string dir = castle->dir.path();
    // The file is the path as the checker was given it, with JSON quotes.
    EXPECT_EQ(found[0]["file"], "\"" + dir + "/game.txt\"");
    EXPECT_EQ(found[0]["line"], "13");
    EXPECT_EQ(found[0]["column"], "7");
    EXPECT_EQ(found[0]["severity"], "\"error\"");
    EXPECT_EQ(found[0]["code"], "\"key-never-matches\"");
    EXPECT_EQ(found[0]["text"].rfind("\"the key \\\"R\\\" holds a capital letter", 0), 0u)
        << found[0]["text"];
    EXPECT_EQ(found[0]["help"], "\"write the key as \\\"r\\\": 0,1,n,r,chime,You read a note.\"");
    EXPECT_EQ(found[1]["file"], "\"" + dir + "/img/0_0_n.bmp\"");
    // A finding with no line has null for line and column, and null for help when it gives none.
    EXPECT_EQ(found[1]["line"], "null");
    EXPECT_EQ(found[1]["column"], "null");
    EXPECT_EQ(found[1]["code"], "\"view-missing\"");
    EXPECT_EQ(found[1]["help"], "null");
}

// A castle's path may hold any byte but the slash. Its JSON string holds
// what the text output shows of it (the escapes of terminalSafe, UTF-8
// characters as they are), with JSON's own escapes on top, so it is valid
// JSON whatever the bytes: code page 437 letters and broken UTF-8 as \xNN.
TEST(CheckOutput, JsonStringsHoldEveryByteAsTheTextShowsIt) {
    struct Case {
        std::string name;
        // In C++ source, one JSON backslash is written as two backslashes. The ESC byte, shown in
        // the text as the four characters \x1B, so appears in JSON as \\x1B.
        std::string json;  // the string as written, without its quotes
    };
    const Case cases[] = {
        {"quote\"back\\slash", "quote\\\"back\\\\slash"},
        {"escape\x1B[2J", "escape\\\\x1B[2J"},
        {"tab\tdelete\x7F", "tab\\\\tdelete\\\\x7F"},
        {"cp437\x82\x85", "cp437\\\\x82\\\\x85"},
        {"utf8\xC3\xA9", "utf8\xC3\xA9"},
        {"c1\xC2\x85", "c1\\\\xC2\\\\x85"},
        {"override\xE2\x80\xAE", "override\\\\xE2\\\\x80\\\\xAE"},
        {"surrogate\xED\xA0\x80", "surrogate\\\\xED\\\\xA0\\\\x80"},
        {"cut\xE2\x80", "cut\\\\xE2\\\\x80"},
    };
    auto castle = writeTestCastle(joined(cleanLines()));
    removeFile(*castle, "img/0_0_n.bmp");
    TempDir parent;
    for (const Case& c : cases) {
        // Each odd name is a link in parent to the one castle. Given by that relative name, the
        // checker's paths begin with the name's bytes.
        fs::create_directory_symlink(castle->dir.path(), parent.path() + "/" + c.name);
        ProgramRun run = runProgram(checker, parent.path(), {}, 60, {"--format=json", c.name});
        auto found = jsonFindings(run.out);
        ASSERT_EQ(found.size(), 1u) << run.out;
        EXPECT_EQ(found[0]["file"], "\"" + c.json + "/img/0_0_n.bmp\"") << run.out;
        ProgramRun text = runProgram(checker, parent.path(), {}, 60, {c.name});
        std::vector<Found> shown = parseFindings(text.out);
        ASSERT_EQ(shown.size(), 1u) << text.out;
        // With exceptions off, parse marks invalid JSON as discarded instead of throwing.
        Json report = Json::parse(run.out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << run.out;
        // The parsed string must equal the name the text output shows for the same finding.
        EXPECT_EQ(report["findings"][0]["file"], shown[0].file);
    }
}

TEST(CheckOutput, MapShowsRoomsStartAndEvents) {
    std::vector<std::string> lines = cleanLines();
    // Row 7 gets a room in column 5 that nothing reaches: six rooms plus this one make 7.
    setLine(lines, 8, "0,0,0,0,0,1");
    auto castle = writeTestCastle(joined(lines));
    ProgramRun run = check(castle->dir.path(), {"--map"});
    EXPECT_NE(run.out.find("7 rooms, 3 event slots filled, start column 0, row 0 facing east, 1 "
                           "out of reach\n"),
              std::string::npos)
        << run.out;
    // Row 0: the start facing east with one event, then a room with one
    // event and a room; row 7 ends in the room out of reach.
    EXPECT_NE(run.out.find("   0  [>1] [ 1] [  ]  .    .    .  \n"), std::string::npos) << run.out;
    // Parentheses mark the room in column 5 of row 7 as out of reach.
    EXPECT_NE(run.out.find("   7   .    .    .    .    .   (  )\n"), std::string::npos) << run.out;
    EXPECT_TRUE(isSummary(lastLine(run.out))) << run.out;
}

// Text the waiting checker printed, once it holds `words`; "" when it does
// not within the bound, which only catches a checker that never answers.
std::string waitForOutput(testing::RunningProgram& program, const std::string& words,
                          size_t from = 0) {
    // Polls every 20 ms for up to 10 seconds. Searching from `from` keeps an earlier run's text
    // from satisfying a later wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string out = program.out();
        if (out.size() > from && out.find(words, from) != std::string::npos) return out;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

TEST(CheckWatch, ChecksAgainOnEverySave) {
    auto castle = writeTestCastle(joined(cleanLines()));
    // The watcher is given "." and runs in the castle, so its findings name files relative to it.
    testing::RunningProgram watching(checker, castle->dir.path(), {}, {"--watch", "."});
    std::string first = waitForOutput(watching, "0 errors, 0 warnings\n");
    ASSERT_FALSE(first.empty()) << watching.out() << watching.err();

    // Saved as editors save: a new file renamed over the old one.
    std::vector<std::string> lines = cleanLines();
    setLine(lines, 13, "0,1,n,R,chime,You read a note.");
    castle->dir.write("game.txt.new", joined(lines));
    fs::rename(castle->path("game.txt.new"), castle->path("game.txt"));
    // The wait starts past the first run's output, where "0 errors" already stands.
    std::string second = waitForOutput(watching, "1 error, 0 warnings\n", first.size());
    ASSERT_FALSE(second.empty()) << watching.out() << watching.err();
    // Only the text of the second run is parsed, so the first run's summary is left out.
    std::vector<Found> found = parseFindings(second.substr(first.size()));
    ASSERT_EQ(found.size(), 1u) << second;
    EXPECT_EQ(found[0].file, "game.txt");
    EXPECT_EQ(found[0].line, 13);

    // A picture removed is seen as well.
    removeFile(*castle, "img/0_0_n.bmp");
    std::string third = waitForOutput(watching, "2 errors, 0 warnings\n", second.size());
    ASSERT_FALSE(third.empty()) << watching.out() << watching.err();
    EXPECT_NE(third.find("img/0_0_n.bmp: error: missing", second.size()), std::string::npos);
    // The checker keeps watching after the third check.
    EXPECT_TRUE(watching.running());
}

// A missing view is quoted as the game running in the castle prints it:
// the castle's absolute path with links resolved, whatever path the checker
// was given.
TEST(CheckOutput, MissingViewQuotesWhatTheGamePrints) {
    auto castle = writeTestCastle(joined(cleanLines()));
    removeFile(*castle, "img/0_2_e.bmp");
    TempDir elsewhere;
    // The checker is given "link", relative to elsewhere, instead of the castle's own path.
    fs::create_directory_symlink(castle->dir.path(), elsewhere.path() + "/link");
    ProgramRun checked = runProgram(checker, elsewhere.path(), {}, 60, {"link"});

    std::string program = castle->path("drusk");
    // The game's copy sits in the castle and is run from elsewhere with DRUSK_SCREEN=null. What it
    // prints on standard error is the quote the finding must hold.
    testing::copyExecutable(DRUSK_BINARY, program);
    ProgramRun played = runProgram(program, elsewhere.path(), {"DRUSK_SCREEN=null"});
    ASSERT_EQ(played.err.back(), '\n') << played.err;
    // The message without its final line end.
    std::string printed = played.err.substr(0, played.err.size() - 1);
    EXPECT_EQ(printed, fs::canonical(castle->dir.path()).string() + "/img/0_2_e.bmp not found!");

    std::vector<Found> found = parseFindings(checked.out);
    ASSERT_EQ(found.size(), 1u) << checked.out;
    // Named as given on the command line, so an editor opens it from there.
    EXPECT_EQ(found[0].file, "link/img/0_2_e.bmp");
    EXPECT_NE(found[0].text.find("\"" + printed + "\""), std::string::npos) << found[0].text;
}

TEST(CheckStatus, CastleThatCannotBeChecked) {
    // Status 2 with nothing on standard output in three cases: a directory without game.txt, a
    // plain file given as the castle, and an unknown option.
    TempDir empty;
    ProgramRun run = check(empty.path());
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("game.txt"), std::string::npos) << run.err;

    std::string file = empty.write("plain", "x");
    run = runProgram(checker, empty.path(), {}, 60, {file});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("not a directory"), std::string::npos) << run.err;

    run = runProgram(checker, empty.path(), {}, 60, {"--frobnicate"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("--frobnicate"), std::string::npos) << run.err;
}

// Where game.txt is not there as it must be, the reason and the mend.
TEST(CheckStatus, GameFileByAnotherName) {
    for (const char* other : {"game.txt.txt", "Game.txt", "GAME.TXT"}) {
        // Each wrong name gets a fresh castle, so one rename does not carry into the next.
        auto castle = writeTestCastle(joined(cleanLines()));
        fs::rename(castle->path("game.txt"), castle->path(other));
        ProgramRun run = check(castle->dir.path());
        EXPECT_EQ(run.exitStatus, 2) << other;
        EXPECT_NE(run.err.find(
                      std::string("there is no game.txt in this directory, but there is ") + other),
                  std::string::npos)
            << run.err;
        // The help names both full paths, the file as it is and game.txt.
        EXPECT_NE(run.err.find("  help: rename " + castle->path(other) + " to " +
                               castle->path("game.txt")),
                  std::string::npos)
            << run.err;
    }
}

// game.txt given where the castle's directory belongs: its directory is
// checked.
TEST(CheckStatus, GameFileGivenForTheCastle) {
    std::vector<std::string> lines = cleanLines();
    setLine(lines, 13, "0,1,n,R,chime,You read a note.");
    auto castle = writeTestCastle(joined(lines));
    // The path of game.txt itself is given. Its directory is checked, and a note on standard error
    // says so.
    ProgramRun run = runProgram(checker, castle->dir.path(), {}, 60, {castle->path("game.txt")});
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    std::vector<Found> found = parseFindings(run.out, castle->dir.path() + "/");
    ASSERT_EQ(found.size(), 1u) << run.out;
    EXPECT_EQ(found[0].file, "game.txt");
    EXPECT_EQ(found[0].line, 13);
    EXPECT_NE(run.err.find("takes the castle's directory"), std::string::npos) << run.err;
}

TEST(CheckStatus, DefaultsToTheCurrentDirectory) {
    auto castle = writeTestCastle(joined(cleanLines()));
    // With no argument the checker checks its working directory, here the castle.
    ProgramRun run = runProgram(checker, castle->dir.path(), {}, 60, {});
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "0 errors, 0 warnings\n");
}

TEST(CheckStatus, HelpAndVersion) {
    TempDir dir;
    ProgramRun help = runProgram(checker, dir.path(), {}, 60, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out.rfind("Usage: drusk-check [OPTION]... [CASTLE_DIR]\n", 0), 0u) << help.out;
    ProgramRun version = runProgram(checker, dir.path(), {}, 60, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // The version line must be exactly the program's name and DRUSK_VERSION.
    EXPECT_EQ(version.out, std::string("drusk-check ") + DRUSK_VERSION + "\n");
}

// Every entry under a directory with its size and modification time, so
// that a file written, removed or rewritten in place shows.
std::vector<std::string> directoryListing(const std::string& dir) {
    std::vector<std::string> listing;
    // Iteration order is unspecified, so the listing is sorted before comparing. Directories get a
    // time but no size.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string line = fs::relative(entry.path(), dir).string();
        if (entry.is_regular_file()) line += " " + std::to_string(entry.file_size());
        // The modification time's tick count catches a file rewritten in place at the same size.
        line += " " + std::to_string(entry.last_write_time().time_since_epoch().count());
        listing.push_back(line);
    }
    std::sort(listing.begin(), listing.end());
    return listing;
}

// Run from another directory than the castle's, so that a file dropped in
// the working directory is seen as well as one dropped in the castle.
TEST(CheckStatus, WritesNothingWithoutPreview) {
    auto castle = writeTestCastle(joined(cleanLines()));
    TempDir elsewhere;
    std::vector<std::string> castleBefore = directoryListing(castle->dir.path());
    std::vector<std::string> elsewhereBefore = directoryListing(elsewhere.path());
    // The checker runs in elsewhere with the castle's path, and neither directory may change.
    ProgramRun run = runProgram(checker, elsewhere.path(), {}, 60, {castle->dir.path()});
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "0 errors, 0 warnings\n");
    EXPECT_EQ(directoryListing(castle->dir.path()), castleBefore);
    EXPECT_EQ(directoryListing(elsewhere.path()), elsewhereBefore);
}

// The README says the sample draws no finding; a deliberate one would be
// named there.
TEST(CheckSample, TheSampleCastleHasNoFindings) {
    // The shipped castle, whose directory comes from the build.
    ProgramRun run = check(DRUSK_CASTLE_DIR);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "0 errors, 0 warnings\n");
}

}  // namespace
}  // namespace drusk
