// The mistakes of hand editing that upset everything after them: a file
// saved in another encoding, a byte-order mark, an empty castle, records
// parted by tabs or semicolons, lines meant as comments, separator lines
// left out. Each is named once, as the cause, and the findings it would
// cause one by one are not given.
#include <algorithm>
#include <cstdio>

#include "check/checks.h"
#include "check/text.h"

namespace drusk::check {

namespace {

// Quoted record text in messages is cut to this many bytes, and "..." is added.
constexpr size_t namedTextLength = 40;
// These are the three bytes of a UTF-8 byte-order mark.
const std::string utf8Mark = "\xEF\xBB\xBF";

// The separators an author may use for commas, as the finding names them.
struct OtherSeparator {
    char byte;
    const char* name;
};
// The order matters: tabs are tried before semicolons, and the first separator under which the
// line reads as a record is the one named.
constexpr OtherSeparator otherSeparators[] = {{'\t', "tabs"}, {';', "semicolons"}};

const OtherSeparator* otherSeparatorOf(const std::string& line) {
    // A line that already reads as a comma-parted record has no other separator, even when its
    // message holds tabs or semicolons.
    if (looksLikeEventRecord(line)) return nullptr;
    for (const OtherSeparator& s : otherSeparators)
        if (looksLikeEventRecord(line, s.byte)) return &s;
    return nullptr;
}

bool looksCommentedOut(const std::string& line) {
    std::string bare = trimmedBlanks(line);
    // A line counts as commented out when, after leading blanks, it starts with ', #, ;, // or
    // "rem " in any case. A semicolon-parted record is classed by recordFault as OtherSeparator
    // first, because that test comes earlier.
    return !bare.empty() && (bare[0] == '\'' || bare[0] == '#' || bare[0] == ';' ||
                             bare.rfind("//", 0) == 0 || lowered(bare).rfind("rem ", 0) == 0);
}

// The message of a line written as an event record, parted by `separator`.
std::string messageOf(const std::string& line, char separator = ',') {
    size_t at = 0;
    // The message follows the fifth separator. For example, "1,2,k,0,s,Hi, there" gives "Hi,
    // there". With fewer than five separators the result is "".
    for (int i = 0; i < 5; ++i) {
        at = line.find(separator, at);
        if (at == std::string::npos) return "";
        ++at;
    }
    return line.substr(at);
}

// "line 16 (\"The floor gives way...\")"
std::string namedRecord(const LoadedCastle& castle, int64_t line) {
    const std::string& text = lineText(castle, line);
    const OtherSeparator* other = otherSeparatorOf(text);
    // The line's own separator is used, so a tab-parted or semicolon-parted record still shows its
    // message.
    std::string message = messageOf(text, other ? other->byte : ',');
    // When no message can be found, the whole line is quoted instead.
    return "line " + std::to_string(line) + " (" +
           quoted(shortened(message.empty() ? text : message, namedTextLength)) + ")";
}

std::string namedRecords(const LoadedCastle& castle, const std::vector<int64_t>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Lines are joined the same way as numberList: commas between them and " and " before the
        // last.
        if (i > 0) out += i + 1 == lines.size() ? " and " : ", ";
        out += namedRecord(castle, lines[i]);
    }
    return out;
}

bool isRecordLike(const LoadedCastle& castle, int64_t line) {
    return castle.lines.recordLike.count(line) > 0;
}

// The record lines read into slot `slot`'s fields past its own line, up to
// where the next read begins.
std::vector<int64_t> swallowedLines(const LoadedCastle& castle, int slot) {
    const GameFileRecord& record = castle.record;
    int64_t from = record.eventLine[slot];
    // The range ends at the next slot's separator line. For the last slot it ends one past the
    // last line, so record-like lines up to the end of the file count.
    int64_t to =
        slot + 1 < record.storedRecords ? record.separatorLine[slot + 1] : castle.lines.count + 1;
    std::vector<int64_t> lines;
    const std::set<int64_t>& like = castle.lines.recordLike;
    // upper_bound skips the slot's own line. For example, with from 16, to 22 and recordLike {16,
    // 18, 20, 24}, the result is {18, 20}.
    for (auto it = like.upper_bound(from); it != like.end() && *it < to; ++it)
        lines.push_back(*it);
    return lines;
}

void checkWideEncoding(const LoadedCastle& castle, const char* encoding, Findings& findings) {
    // These are the rooms the game finds despite the zero bytes, as the message reports them.
    int rooms = 0;
    for (int row = 0; row < mapRows; ++row)
        for (int column = 0; column < mapColumns; ++column)
            rooms += castle.data.map.cells[row][column] != 0;
    Finding& f = findings.atLine(
        1, Severity::Error, "file-encoding",
        std::string("game.txt is saved as ") + encoding +
            ", with zero bytes between the letters; the game reads single bytes, so every "
            "value ends at a zero byte: it finds " +
            std::to_string(rooms) + " room" + (rooms == 1 ? "" : "s") + " and no event as written");
    f.help =
        "save game.txt as plain text: in Notepad, File > Save As, Encoding: ANSI (or UTF-8, not "
        "\"UTF-8 with BOM\" or \"Unicode\")";
}

void checkByteOrderMark(const LoadedCastle& castle, Findings& findings) {
    // This runs only after hasByteOrderMark, so the first map value's text begins with the mark.
    // Stripping the mark leaves what the author wrote.
    bool meant = integerFieldIsExact(castle.record.cellText[0][0].substr(utf8Mark.size()));
    int32_t meantValue = integerFieldValue(castle.record.cellText[0][0].substr(utf8Mark.size()));
    // The mark costs something only when the written value parses exactly and differs from what
    // was read. In that case the finding is an error. If the two values agree, it is only a
    // warning.
    bool lost = meant && meantValue != castle.data.map.cells[0][0];
    Finding& f = findings.atLine(
        1, lost ? Severity::Error : Severity::Warning, "byte-order-mark",
        std::string("game.txt starts with a UTF-8 byte-order mark (the bytes EF BB BF, which some "
                    "editors write unasked); the game reads them as part of the first map "
                    "value, column 0, row 0, and reads it as ") +
            std::to_string(castle.data.map.cells[0][0]) +
            (lost ? ", so the room written there is missing from the castle and its map"
                  : ", which is what is written there, so nothing is lost yet"));
    // The caret points at column 1, where the mark lies.
    f.column = 1;
    f.help =
        "save game.txt without the byte-order mark (\"UTF-8\", not \"UTF-8 with BOM\"; or "
        "ANSI)";
}

void checkEmptyCastle(const LoadedCastle& castle, Findings& findings) {
    // No nonblank line means an empty file. The early return keeps castle-no-rooms from also being
    // raised.
    if (castle.lines.lastNonBlank == 0) {
        Finding& f = findings.atLine(1, Severity::Error, "castle-empty",
                                     "game.txt is empty: the castle has no rooms, no start and "
                                     "no events, and the player sees only the title picture");
        f.help =
            "write the map (8 lines of 6 values, 1 for a room), the start line "
            "(column,row,facing) and the event records";
        return;
    }
    if (castleHasRooms(castle)) return;
    Finding& f = findings.atLine(1, Severity::Error, "castle-no-rooms",
                                 "the map has no rooms (every value reads as 0): the player "
                                 "sees the title picture under the map and can go nowhere");
    f.help = "write 1 for each room in the map's 8 lines of 6 values";
}

void reportOtherSeparator(const LoadedCastle& castle, int slot, const OtherSeparator& other,
                          Findings& findings) {
    int64_t line = castle.record.eventLine[slot];
    const std::string& text = lineText(castle, line);
    std::vector<int64_t> swallowed = swallowedLines(castle, slot);
    std::string what = "the fields of this event record are parted by " + std::string(other.name) +
                       ", but the game parts fields only by commas, so it reads this record "
                       "wrongly";
    if (!swallowed.empty()) {
        what += " and runs on over the next lines to find its fields: " +
                std::string(swallowed.size() == 1 ? "the event on " : "the events on ") +
                namedRecords(castle, swallowed) + (swallowed.size() == 1 ? " is" : " are") +
                " swallowed and never read";
    }
    std::string mended = text;
    size_t replaced = 0;
    // Only the first five of the other separator are turned into commas, since five separators
    // part six fields. The message keeps its own; for example, "1;2;k;0;s;Hi; there" becomes
    // "1,2,k,0,s,Hi; there".
    for (char& c : mended)
        if (c == other.byte && replaced < 5) c = ',', ++replaced;
    Finding& f = findings.atLine(line, Severity::Error, "record-separators", what);
    // The caret points at the first byte of the other separator.
    f.column = static_cast<int32_t>(text.find(other.byte) + 1);
    f.help = "write the record with commas: " + mended;
}

void reportCommentedOut(const LoadedCastle& castle, int slot, Findings& findings) {
    int64_t line = castle.record.eventLine[slot];
    const std::string& text = lineText(castle, line);
    std::string bare = trimmedBlanks(text);
    // The finding quotes "//" whole, and otherwise quotes the single mark character.
    std::string mark = bare.rfind("//", 0) == 0 ? "//" : bare.substr(0, 1);
    Finding& f = findings.atLine(
        line, Severity::Error, "commented-out",
        "this line starts with " + quoted(mark) +
            " as if it were commented out, but the game knows no comments: only the one line "
            "before each record is skipped, so it reads this line as an event record (column " +
            std::to_string(castle.data.events.slots[slot].column) + ", row " +
            std::to_string(castle.data.events.slots[slot].row) + ")");
    // The caret points at the first nonblank byte, which is where the mark stands.
    f.column = static_cast<int32_t>(text.find_first_not_of(" \t") + 1);
    f.help = "to leave an event out, delete its record line and the separator line above it (" +
             std::to_string(castle.record.separatorLine[slot]) +
             "); a comment may stand only on the separator line";
}

// Records read as separator lines: each run of slots out of step is one
// cause, a separator line missing above its first record.
void reportRecordsOnSeparatorLines(const LoadedCastle& castle, const std::set<int64_t>& explained,
                                   Findings& findings) {
    const GameFileRecord& record = castle.record;
    std::vector<int64_t> run;
    // Each call emits one finding for the collected run, placed at the run's first line, and then
    // empties the run.
    auto flush = [&] {
        if (run.empty()) return;
        std::string lost =
            run.size() == 1
                ? "the event record on " + namedRecords(castle, run) + " is never read"
                : "the event records on " + namedRecords(castle, run) + " are never read";
        Finding& f = findings.atLine(
            run.front(), Severity::Error, "missing-separator-line",
            lost +
                ": the game takes the line before each record for a separator line and "
                "skips it, and a separator line is missing above line " +
                std::to_string(run.front()) + ", so records fall on separator lines from here on");
        f.help = "put a separator line, such as a comment line starting with ', above line " +
                 std::to_string(run.front());
        run.clear();
    };
    for (int slot = 0; slot < record.storedRecords; ++slot) {
        int64_t line = record.separatorLine[slot];
        // A separator line that is already explained, or that does not look like a record, ends
        // the current run. Slots in a row whose separator lines hold records therefore make one
        // finding.
        if (explained.count(line) || !isRecordLike(castle, line)) {
            flush();
            continue;
        }
        run.push_back(line);
        // The line read as this slot's record, out of step, may take in
        // the next record as its sound and message.
        if (recordFault(castle, slot) == RecordFault::OutOfStep) {
            for (int64_t swallowed : swallowedLines(castle, slot))
                if (!explained.count(swallowed)) run.push_back(swallowed);
        }
    }
    // This emits a run that lasts up to the last slot.
    flush();
}

}  // namespace

RecordFault recordFault(const LoadedCastle& castle, int slot) {
    const GameFileRecord& record = castle.record;
    const std::string& text = lineText(castle, record.eventLine[slot]);
    const GameEvent& e = castle.data.events.slots[slot];
    // A slot counts as empty only when every field it read is zero or empty, its facing text
    // included.
    bool empty = e.row == 0 && e.column == 0 && e.key.empty() && !e.fatal && e.sound.empty() &&
                 e.text.empty() && record.facingText[slot].empty();
    bool ranOn = false;
    for (const RunOnRead& read : record.runOnReads)
        ranOn = ranOn || read.slot == slot;
    // Blank lines are reported only when the record line and its separator line are both blank,
    // and no run-on read filled this slot.
    if (empty && !ranOn && trimmedBlanks(text).empty() &&
        trimmedBlanks(lineText(castle, record.separatorLine[slot])).empty())
        return RecordFault::BlankLines;
    // The tests come in order of precedence. An other separator is tested first. A record-like
    // record line then means no fault, even if its separator line also looks like a record. The
    // slot is out of step only when its separator line alone looks like a record. Comment marks
    // are tested last.
    if (otherSeparatorOf(text)) return RecordFault::OtherSeparator;
    if (isRecordLike(castle, record.eventLine[slot])) return RecordFault::None;
    if (isRecordLike(castle, record.separatorLine[slot])) return RecordFault::OutOfStep;
    if (looksCommentedOut(text)) return RecordFault::CommentedOut;
    return RecordFault::None;
}

// The encoding of a game.txt in two or four bytes a letter, or null.
static const char* wideEncoding(const LoadedCastle& castle) {
    const std::string& b = castle.lines.firstBytes;
    auto starts = [&](const char* bytes, size_t n) {
        // A prefix matches only when the file has at least n bytes.
        return b.compare(0, n, bytes, n) == 0 && b.size() >= n;
    };
    // UTF-32 is tested first because its little-endian mark FF FE 00 00 also begins with the
    // UTF-16 mark FF FE.
    if (starts("\xFF\xFE\0\0", 4) || starts("\0\0\xFE\xFF", 4))
        return "UTF-32 (\"Unicode\" of 4 bytes a letter)";
    if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2))
        return "UTF-16 (what Notepad calls \"Unicode\")";
    // Without a mark, ASCII text in UTF-16 shows zero bytes at alternate offsets. For example,
    // "1," is 31 00 2C 00 little-endian and 00 31 00 2C big-endian.
    if (b.size() >= 4 && b[1] == '\0' && b[2] != '\0' && b[3] == '\0')
        return "UTF-16 (what Notepad calls \"Unicode\")";
    if (b.size() >= 4 && b[0] == '\0' && b[1] != '\0' && b[2] == '\0')
        return "UTF-16 (what Notepad calls \"Unicode\")";
    return nullptr;
}

bool checkFileEncoding(const LoadedCastle& castle, Findings& findings) {
    const char* encoding = wideEncoding(castle);
    if (encoding) checkWideEncoding(castle, encoding, findings);
    // This returns whether a wide encoding was found and reported.
    return encoding != nullptr;
}

bool castleHasRooms(const LoadedCastle& castle) {
    for (int row = 0; row < mapRows; ++row)
        for (int column = 0; column < mapColumns; ++column)
            if (castle.data.map.cells[row][column] != 0) return true;
    return false;
}

bool hasByteOrderMark(const LoadedCastle& castle) {
    return castle.lines.firstBytes.rfind(utf8Mark, 0) == 0;
}

bool checkCastleEmpty(const LoadedCastle& castle, Findings& findings) {
    // The byte-order mark is checked first, so its finding comes before an empty-castle finding.
    // The result is true only for a file with no nonblank line, not for a map without rooms.
    if (hasByteOrderMark(castle)) checkByteOrderMark(castle, findings);
    checkEmptyCastle(castle, findings);
    return castle.lines.lastNonBlank == 0;
}

void checkRecordCauses(const LoadedCastle& castle, const std::set<int64_t>& explained,
                       Findings& findings) {
    // The set starts from the caller's explained lines and gains the lines swallowed by
    // other-separator records. Those lines are then not named again as missing separator lines.
    std::set<int64_t> seen = explained;
    for (int slot = 0; slot < castle.record.storedRecords; ++slot) {
        RecordFault fault = recordFault(castle, slot);
        const std::string& text = lineText(castle, castle.record.eventLine[slot]);
        if (fault == RecordFault::OtherSeparator) {
            // otherSeparatorOf cannot be null here, because the OtherSeparator fault came from the
            // same test on the same text.
            reportOtherSeparator(castle, slot, *otherSeparatorOf(text), findings);
            std::vector<int64_t> swallowed = swallowedLines(castle, slot);
            seen.insert(swallowed.begin(), swallowed.end());
        } else if (fault == RecordFault::CommentedOut) {
            reportCommentedOut(castle, slot, findings);
        }
    }
    reportRecordsOnSeparatorLines(castle, seen, findings);
}

}  // namespace drusk::check
