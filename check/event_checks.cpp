// The event records of game.txt: where they stand, their keys, their
// messages, and which of them can never fire.
#include <algorithm>
#include <cstdio>
#include <set>

#include "check/checks.h"
#include "check/text.h"
#include "game/event_rules.h"
#include "screen/code_page_437.h"
#include "textin/field_reader.h"

namespace drusk::check {

namespace {

inline constexpr size_t panelColumns = 79;
inline constexpr size_t panelLines = 9;
// How much of a cut-off message part a finding quotes.
inline constexpr size_t cutShown = 60;
inline constexpr unsigned char extendedPrefix = 0xFF;
// The font draws byte 13, CR, as code page 437's glyph for it: a note.
inline constexpr const char* carriageReturnGlyph = "\u266A";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Whether the key can ever equal a polled key string after lower-casing:
// the reason it cannot, or "" when it can.
std::string keyFault(const std::string& key) {
    if (key == "_" || key.empty()) return "";
    if (isBlank(key.front()) || isBlank(key.back())) {
        std::string bare = trimmedBlanks(key);
        const char* where = isBlank(key.front()) && isBlank(key.back()) ? "before and after it"
                            : isBlank(key.front())                      ? "before it"
                                                                        : "after it";
        return std::string("the key ") + quoted(key) + " has a blank " + where +
               "; keys are compared whole, so this event never fires (write " +
               quoted(bare.empty() ? std::string("_") : bare) + ")";
    }
    for (char c : key) {
        if (c >= 'A' && c <= 'Z') {
            return "the key " + quoted(key) +
                   " holds a capital letter; keys are compared after lower-casing, so this "
                   "event never fires (write " +
                   quoted(lowered(key)) + ")";
        }
    }
    if (key.size() > 2) {
        return "the key " + quoted(key) +
               " is longer than any key press (one character, or 0xFF and a second byte for "
               "an extended key), so this event never fires; write one lower-case letter or _";
    }
    if (key.size() == 2 && static_cast<unsigned char>(key[0]) != extendedPrefix) {
        return "the key " + quoted(key) +
               " is two characters, but a key press is one character (two bytes only for an "
               "extended key, starting with 0xFF), so this event never fires";
    }
    return "";
}

// The slot whose cell, facing and key always win over `slot`, or noEvent.
int shadowingSlot(const EventTable& events, int slot) {
    const GameEvent& e = events.slots[slot];
    for (int earlier = 0; earlier < slot; ++earlier) {
        const GameEvent& w = events.slots[earlier];
        if (w.column != e.column || w.row != e.row || w.facing != e.facing) continue;
        if (w.key == "_" || w.key == e.key) return earlier;
    }
    return noEvent;
}

bool isEmptyRecord(const GameEvent& e, const std::string& facingText) {
    return e.row == 0 && e.column == 0 && e.key.empty() && !e.fatal && e.sound.empty() &&
           e.text.empty() && facingText.empty();
}

bool recordLike(const LoadedCastle& castle, int64_t line) {
    return castle.lines.recordLike.count(line) > 0;
}

bool separatorRanOn(const GameFileRecord& record, int slot) {
    for (const RunOnRead& read : record.runOnReads)
        if (read.slot == slot && !read.message) return true;
    return false;
}

bool blankFrom(const LoadedCastle& castle, int64_t line) {
    return castle.lines.lastNonBlank < line;
}

// A record the file ends inside of: the loader reads it all the same, as an
// empty one, which does nothing.
void reportEmptyLastRecord(const LoadedCastle& castle, int slot, Findings& findings) {
    // A separator read that ran on to the end, and a record taken for a
    // separator, have findings of their own.
    int64_t separator = castle.record.separatorLine[slot];
    if (separatorRanOn(castle.record, slot) || recordLike(castle, separator)) return;
    std::string record = "one more, empty event record (slot " + std::to_string(slot) + ")";
    if (blankFrom(castle, separator)) {
        findings.atLine(separator, Severity::Note, "blank-lines-at-end",
                        "blank lines at the end of the file make " + record + "; delete them");
    } else {
        findings.atLine(separator, Severity::Note, "empty-last-record",
                        "the game takes this line, or what is left of it, for the separator line "
                        "of " +
                            record + ", in which the file ends");
    }
}

// Empty records read from blank lines: one finding for each run of them.
void checkBlankRecords(const LoadedCastle& castle, Findings& findings) {
    const GameFileRecord& record = castle.record;
    for (int first = 0; first < record.storedRecords;) {
        if (recordFault(castle, first) != RecordFault::BlankLines) {
            ++first;
            continue;
        }
        int last = first;
        while (last + 1 < record.storedRecords &&
               recordFault(castle, last + 1) == RecordFault::BlankLines)
            ++last;
        int count = last - first + 1;
        std::string records =
            count == 1 ? "one more, empty event record (slot " + std::to_string(first) + ")"
                       : std::to_string(count) + " more, empty event records (slots " +
                             std::to_string(first) + " to " + std::to_string(last) + ")";
        int64_t line = record.separatorLine[first];
        if (blankFrom(castle, line)) {
            bool more = record.surplusRecords > 0;
            findings.atLine(line, Severity::Note, "blank-lines-at-end",
                            "blank lines at the end of the file make " + records +
                                (more ? ", and more past the last slot" : "") + "; delete them");
        } else {
            findings.atLine(line, Severity::Note, "blank-records",
                            "blank lines here are read as " + records +
                                ", which do nothing but use up slots of the 51");
        }
        first = last + 1;
    }
}

// The lengths come from the whole line in the file; the text shown as cut
// is what the loader kept of it.
void checkMessageLines(const GameEvent& event, const LineTally& tally, int64_t line,
                       Findings& findings, CellRef cell) {
    std::vector<std::string> lines = messageLines(event.text);
    for (size_t i = 0; i < lines.size() && i < panelLines; ++i) {
        if (tally.segmentBytes[i] <= static_cast<int64_t>(panelColumns)) continue;
        findings.atLine(line, Severity::Warning, "message-line-too-long",
                        "message line " + std::to_string(i + 1) + " is " +
                            std::to_string(tally.segmentBytes[i]) +
                            " characters long; the panel shows 79, so \"" +
                            asDrawn(shortened(lines[i].substr(panelColumns), cutShown)) +
                            "\" is cut off at the right edge (break the line with ^)",
                        cell);
    }
    if (tally.segments > static_cast<int64_t>(panelLines)) {
        findings.atLine(line, Severity::Warning, "message-too-many-lines",
                        "the message has " + std::to_string(tally.segments) +
                            " lines; the panel shows 9, so the tenth is cut in half and the "
                            "rest are not seen",
                        cell);
    }
}

// Well-formed UTF-8 sequences of two to four bytes in the message.
void checkEncoding(const GameEvent& event, int64_t line, Findings& findings, CellRef cell) {
    const std::string& text = event.text;
    std::string seen;
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0xC2 || lead > 0xF4) {
            ++i;
            continue;
        }
        size_t offset = i;
        char32_t c = nextUtf8Character(text.data(), text.size(), &offset);
        if (c == 0xFFFD || offset - i < 2) {
            ++i;
            continue;
        }
        std::string bytes = text.substr(i, offset - i);
        i = offset;
        if (seen.find(bytes) != std::string::npos) continue;
        seen += bytes;
        uint8_t own = codePage437FromUnicode(c);
        std::string mend;
        if (own >= 0x80 && unicodeFromCodePage437(own) == c) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", own);
            mend = std::string("; write the code page 437 byte ") + hex + " instead";
        } else {
            mend = "; code page 437 has no such character";
            if (own != '?') mend += " (\"" + utf8(own) + "\" comes close)";
        }
        findings.atLine(line, Severity::Warning, "message-utf8",
                        "the message holds \"" + utf8(c) + "\" in UTF-8 (" +
                            std::to_string(bytes.size()) +
                            " bytes); the game draws code page 437, so it shows as \"" +
                            asDrawn(bytes) + "\"" + mend,
                        cell);
    }
}

// The key as it should be written, for a key that can never match: "" when
// there is no one mend.
std::string mendedKey(const std::string& key) {
    if (key == "%_") return "_%";
    std::string bare = trimmedBlanks(key);
    if (bare != key) return bare.empty() ? "_" : bare;
    if (lowered(key) != key) return lowered(key);
    return "";
}

void checkKey(const GameEvent& event, const std::string& text, int64_t line, Findings& findings,
              CellRef cell) {
    std::string fault = keyFault(event.key);
    if (fault.empty()) return;
    Finding& f = findings.atLine(line, Severity::Error, "key-never-matches", fault, cell);
    f.column = fieldColumn(text, 3);
    std::string mend = mendedKey(event.key);
    if (mend.empty()) return;
    std::string written = event.key == "%_" ? mend : mend + (event.fatal ? "%" : "");
    f.help = std::string(event.key == "%_" ? "for a fatal event that fires on any key, " : "") +
             "write the key as " + quoted(written) + ": " + withField(text, 3, written);
}

// What Windows-1252 puts at 0x80 to 0x9F (0 where it has nothing); from
// 0xA0 on it is Latin-1, the character of the same number.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t fromWindows1252(unsigned char b) {
    return b < 0x80 ? b : b < 0xA0 ? windows1252High[b - 0x80] : b;
}

bool isAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A Latin-1 letter (0xC0 to 0xFF) right beside an ASCII letter that is no
// part of a UTF-8 sequence: in code page 437 those bytes are box drawing,
// Greek and mathematics, which no word holds.
bool holdsSingleByteAccents(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0xC0 || b == 0xD7 || b == 0xF7) continue;
        size_t next = i;
        char32_t c = nextUtf8Character(text.data(), text.size(), &next);
        if (c != 0xFFFD && next > i + 1) {
            i = next - 1;
            continue;
        }
        bool left = i > 0 && isAsciiLetter(static_cast<unsigned char>(text[i - 1]));
        bool right = i + 1 < text.size() && isAsciiLetter(static_cast<unsigned char>(text[i + 1]));
        if (left || right) return true;
    }
    return false;
}

// Text saved by a Windows editor as "ANSI": one byte a letter, but not the
// code page 437 the game draws.
void checkSingleByteAccents(const GameEvent& event, int64_t line, Findings& findings,
                            CellRef cell) {
    const std::string& text = event.text;
    if (!holdsSingleByteAccents(text)) return;
    std::string meant, mends, unmendable;
    std::string mended = text;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c = fromWindows1252(b);
        meant += b < 0x80 || c == 0 ? std::string(1, static_cast<char>(b)) : utf8(c);
        if (b < 0x80 || c == 0) continue;
        uint8_t own = codePage437FromUnicode(c);
        mended[i] = static_cast<char>(own);
        char pair[48];
        bool exact = own >= 0x80 && unicodeFromCodePage437(own) == c;
        std::snprintf(pair, sizeof pair, "%s as 0x%02X", utf8(c).c_str(), own);
        std::string item = std::string(pair);
        if (!exact && unmendable.find(utf8(c)) == std::string::npos)
            unmendable += (unmendable.empty() ? "" : ", ") + utf8(c);
        if (exact && mends.find(item) == std::string::npos)
            mends += (mends.empty() ? "" : ", ") + item;
    }
    Finding& f = findings.atLine(
        line, Severity::Warning, "message-windows-1252",
        "the message is written in Latin-1 / Windows-1252 (\"ANSI\"), one byte a letter: the "
        "player sees \"" +
            asDrawn(shortened(text, panelColumns)) + "\" for \"" +
            shortened(meant, panelColumns * 2) + "\", as the game draws code page 437" +
            (unmendable.empty() ? "" : "; code page 437 has no " + unmendable),
        cell);
    if (!mends.empty())
        f.help = "write the code page 437 bytes: " + mends +
                 " (save the file in code page 437, \"OEM-US\", or type those bytes)";
}

// Only the first frame of play is drawn without a key, and the player
// stands at the start then.
Finding& checkEmptyKey(const GameEvent& event, const PlayerState& start, int64_t line,
                       Findings& findings, CellRef cell) {
    if (event.column == start.column && event.row == start.row && event.facing == start.facing) {
        return findings.atLine(line, Severity::Note, "empty-key-at-start",
                               "the event has an empty key: it can fire only on the first frame "
                               "of play, before any key is pressed, and only at the start (write "
                               "_ to fire on every key)",
                               cell);
    }
    return findings.atLine(
        line, Severity::Error, "empty-key-never-fires",
        "the event has an empty key, which fires only on the first frame of play, "
        "when the player stands at the start (" +
            cellName(start.column, start.row) + " facing " + facingName(start.facing) +
            "); this event's cell or facing is another, so it never fires (write _ "
            "to fire on every key)",
        cell);
}

void checkOneEvent(const LoadedCastle& castle, int slot, Findings& findings) {
    const GameEvent& event = castle.data.events.slots[slot];
    const GameFileRecord& record = castle.record;
    int64_t line = record.eventLine[slot];
    const PlayerState& start = castle.data.start;
    bool inside =
        event.column >= 0 && event.column < mapColumns && event.row >= 0 && event.row < mapRows;
    CellRef cell = inside ? CellRef{event.column, event.row} : CellRef{};

    if (slot == record.storedRecords - 1 && isEmptyRecord(event, record.facingText[slot]) &&
        line >= castle.lines.count) {
        reportEmptyLastRecord(castle, slot, findings);
        return;
    }

    const std::string& text = lineText(castle, line);
    bool isStart = event.column == start.column && event.row == start.row;
    // In a castle without rooms every event is in no room; that is said once.
    if (castleHasRooms(castle) && !isRoomCell(castle.data.map, event.column, event.row) &&
        !isStart) {
        std::string where =
            inside ? cellName(event.column, event.row) + ", is no room (its map value is 0)"
                   : cellName(event.column, event.row) + ", lies outside the map";
        Finding& f = findings.atLine(line, Severity::Error, "event-cell-no-room",
                                     "the event's cell, " + where +
                                         ", so the player never stands there and it never fires "
                                         "(the record gives the row first, then the column)",
                                     cell);
        f.column = fieldColumn(text, 0);
        bool swappedIsPlace = isRoomCell(castle.data.map, event.row, event.column) ||
                              (event.row == start.column && event.column == start.row);
        if (swappedIsPlace) {
            f.help = "the row and the column look swapped; write the row first: " +
                     withField(withField(text, 0, fieldOf(text, 1)), 1, fieldOf(text, 0));
        }
    }
    checkKey(event, text, line, findings, cell);
    if (event.key.empty())
        checkEmptyKey(event, start, line, findings, cell).column = fieldColumn(text, 3);
    if (!facingFieldIsLetter(record.facingText[slot])) {
        Finding& f = findings.atLine(line, Severity::Warning, "facing-not-a-letter",
                                     "the facing " + quoted(record.facingText[slot]) +
                                         " is not n, w, s or e, so the event faces north",
                                     cell);
        f.column = fieldColumn(text, 2);
        std::string word = lowered(trimmedBlanks(record.facingText[slot]));
        for (const char* name : {"north", "west", "south", "east"})
            if (word == name)
                f.help =
                    "write " + word.substr(0, 1) + ": " + withField(text, 2, word.substr(0, 1));
    }
    int winner = shadowingSlot(castle.data.events, slot);
    if (winner != noEvent) {
        const GameEvent& w = castle.data.events.slots[winner];
        std::string why =
            w.key == "_" ? "its key _ answers every key" : "it has the same key " + quoted(w.key);
        Finding& f =
            findings.atLine(line, Severity::Warning, "event-shadowed",
                            "this event never fires: the event on line " +
                                std::to_string(record.eventLine[winner]) +
                                " has the same cell and facing, comes first and always wins (" +
                                why + "); move this one above it",
                            cell);
        f.column = fieldColumn(text, 3);
        f.help = "move this record and its separator line (lines " +
                 std::to_string(record.separatorLine[slot]) + " and " + std::to_string(line) +
                 ") above line " + std::to_string(record.separatorLine[winner]);
    }
    size_t before = findings.list.size();
    checkMessageLines(event, record.messageTally[slot], line, findings, cell);
    checkEncoding(event, line, findings, cell);
    checkSingleByteAccents(event, line, findings, cell);
    for (size_t i = before; i < findings.list.size(); ++i)
        findings.list[i].column = fieldColumn(text, 5);
}

// "the event record on line 16 is never read", or for several lines.
std::string neverRead(const std::vector<int64_t>& lines) {
    return lines.size() == 1
               ? "the event record on line " + numberList(lines) + " is never read"
               : "the event records on lines " + numberList(lines) + " are never read";
}

// What a read that went on past lone CRs cost: the records among the lines
// it took in, and the records that, with the pairing of separator lines
// and records out of step after it, are taken for separator lines until a
// record falls on a record line again.
struct RunOnLoss {
    std::vector<int64_t> within;
    std::vector<int64_t> after;
};

RunOnLoss runOnLoss(const LoadedCastle& castle, const RunOnRead& read) {
    const GameFileRecord& record = castle.record;
    RunOnLoss loss;
    const std::set<int64_t>& records = castle.lines.recordLike;
    for (auto it = records.upper_bound(read.firstLine); it != records.end() && *it <= read.lastLine;
         ++it)
        loss.within.push_back(*it);
    for (int slot = read.slot; slot < record.storedRecords; ++slot) {
        bool separatorAfterRead = slot > read.slot;
        if (separatorAfterRead && recordLike(castle, record.separatorLine[slot]))
            loss.after.push_back(record.separatorLine[slot]);
        bool recordAfterRead = slot > read.slot || !read.message;
        if (recordAfterRead && recordLike(castle, record.eventLine[slot])) break;
    }
    return loss;
}

// Lines that a separator or message read took in after a lone CR: the
// event records among them, and those it puts out of step, are never read.
void checkRunOnReads(const LoadedCastle& castle, std::set<int64_t>& lostLines, Findings& findings) {
    for (const RunOnRead& read : castle.record.runOnReads) {
        RunOnLoss loss = runOnLoss(castle, read);
        lostLines.insert(loss.after.begin(), loss.after.end());
        std::string what = read.message ? "a message" : "a separator line";
        std::string text =
            "this line ends in a lone CR (an old Mac line end), which ends a field but not " +
            what + ": the game reads on through line " + std::to_string(read.lastLine) + " as " +
            (read.message ? "part of this message" : "one separator line");
        const std::string mend = "; save game.txt with LF or CR LF line ends";
        if (!loss.within.empty()) text += ", so " + neverRead(loss.within);
        if (!loss.after.empty()) {
            text += "; after it, records fall on separator lines, so " + neverRead(loss.after);
        }
        if (!loss.within.empty() || !loss.after.empty()) {
            findings.atLine(read.firstLine, Severity::Error, "lone-cr-loses-records", text + mend);
        } else if (read.message) {
            findings.atLine(read.firstLine, Severity::Warning, "lone-cr-in-message",
                            text + ", shown on one panel line with the CR drawn as \"" +
                                carriageReturnGlyph + "\"" + mend);
        } else {
            findings.atLine(read.firstLine, Severity::Note, "lone-cr-in-separator",
                            text + ", which loses nothing here" + mend);
        }
    }
}

}  // namespace

void checkEvents(const LoadedCastle& castle, Findings& findings) {
    // A record read wrongly has one finding, its cause's.
    for (int slot = 0; slot < castle.record.storedRecords; ++slot)
        if (recordFault(castle, slot) == RecordFault::None) checkOneEvent(castle, slot, findings);
    std::set<int64_t> lostToLoneCrs;
    checkRunOnReads(castle, lostToLoneCrs, findings);
    checkRecordCauses(castle, lostToLoneCrs, findings);
    checkBlankRecords(castle, findings);
    // Records past the last read from blank lines at the end are part of
    // the blank lines' finding.
    if (castle.record.surplusRecords > 0 &&
        castle.record.firstSurplusLine <= castle.lines.lastNonBlank) {
        int64_t more = castle.record.surplusRecords - 1;
        findings.atLine(castle.record.firstSurplusLine, Severity::Error, "records-past-the-last",
                        "this is event record 52, but the game reads only 51: this record" +
                            (more > 0 ? " and the " + std::to_string(more) + " after it are"
                                      : std::string(" is")) +
                            " never read");
    }
}

}  // namespace drusk::check
