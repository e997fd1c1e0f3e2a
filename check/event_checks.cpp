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

bool facingFieldIsLetter(const std::string& field) {
    std::string letter;
    size_t first = field.find_first_not_of(' ');
    if (first != std::string::npos)
        letter = lowered(field.substr(first, field.find_last_not_of(' ') - first + 1));
    return letter == "n" || letter == "w" || letter == "s" || letter == "e";
}

bool isEmptyRecord(const GameEvent& e, const std::string& facingText) {
    return e.row == 0 && e.column == 0 && e.key.empty() && !e.fatal && e.sound.empty() &&
           e.text.empty() && facingText.empty();
}

std::string lineText(const LoadedCastle& castle, int64_t line) {
    if (line < 1 || line > static_cast<int64_t>(castle.lines.size())) return "";
    return castle.lines[static_cast<size_t>(line - 1)];
}

// Row and column as numbers, a facing letter, then key, sound and text: a
// line written to be an event record, whatever the game makes of it.
bool looksLikeEventRecord(const std::string& line) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (int i = 0; i < 5; ++i) {
        size_t comma = line.find(',', from);
        if (comma == std::string::npos) return false;
        fields.push_back(line.substr(from, comma - from));
        from = comma + 1;
    }
    return integerFieldIsExact(trimmedBlanks(fields[0])) &&
           integerFieldIsExact(trimmedBlanks(fields[1])) && facingFieldIsLetter(fields[2]);
}

bool recordLike(const LoadedCastle& castle, int64_t line) {
    return looksLikeEventRecord(lineText(castle, line));
}

bool separatorRanOn(const GameFileRecord& record, int slot) {
    for (const RunOnRead& read : record.runOnReads)
        if (read.slot == slot && !read.message) return true;
    return false;
}

bool blankFrom(const LoadedCastle& castle, int64_t line) {
    for (size_t i = static_cast<size_t>(std::max<int64_t>(line, 1)) - 1; i < castle.lines.size();
         ++i)
        if (!trimmedBlanks(castle.lines[i]).empty()) return false;
    return true;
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
        findings.atLine(separator, Severity::Note,
                        "blank lines at the end of the file make " + record + "; delete them");
    } else {
        findings.atLine(separator, Severity::Note,
                        "the game takes this line, or what is left of it, for the separator line "
                        "of " +
                            record + ", in which the file ends");
    }
}

// The lengths come from the whole line in the file; the text shown as cut
// is what the loader kept of it.
void checkMessageLines(const GameEvent& event, const LineTally& tally, int64_t line,
                       Findings& findings, CellRef cell) {
    std::vector<std::string> lines = messageLines(event.text);
    for (size_t i = 0; i < lines.size() && i < panelLines; ++i) {
        if (tally.segmentBytes[i] <= static_cast<int64_t>(panelColumns)) continue;
        findings.atLine(line, Severity::Warning,
                        "message line " + std::to_string(i + 1) + " is " +
                            std::to_string(tally.segmentBytes[i]) +
                            " characters long; the panel shows 79, so \"" +
                            asDrawn(lines[i].substr(panelColumns)) +
                            "\" is cut off at the right edge (break the line with ^)",
                        cell);
    }
    if (tally.segments > static_cast<int64_t>(panelLines)) {
        findings.atLine(line, Severity::Warning,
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
        findings.atLine(line, Severity::Warning,
                        "the message holds \"" + utf8(c) + "\" in UTF-8 (" +
                            std::to_string(bytes.size()) +
                            " bytes); the game draws code page 437, so it shows as \"" +
                            asDrawn(bytes) + "\"" + mend,
                        cell);
    }
}

// Only the first frame of play is drawn without a key, and the player
// stands at the start then.
void checkEmptyKey(const GameEvent& event, const PlayerState& start, int64_t line,
                   Findings& findings, CellRef cell) {
    if (event.column == start.column && event.row == start.row && event.facing == start.facing) {
        findings.atLine(line, Severity::Note,
                        "the event has an empty key: it can fire only on the first frame of "
                        "play, before any key is pressed, and only at the start (write _ to "
                        "fire on every key)",
                        cell);
        return;
    }
    findings.atLine(line, Severity::Error,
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
        line >= static_cast<int64_t>(castle.lines.size())) {
        reportEmptyLastRecord(castle, slot, findings);
        return;
    }

    bool isStart = event.column == start.column && event.row == start.row;
    if (!isRoomCell(castle.data.map, event.column, event.row) && !isStart) {
        std::string where =
            inside ? cellName(event.column, event.row) + ", is no room (its map value is 0)"
                   : cellName(event.column, event.row) + ", lies outside the map";
        findings.atLine(line, Severity::Error,
                        "the event's cell, " + where +
                            ", so the player never stands there and it never fires (the "
                            "record gives the row first, then the column)",
                        cell);
    }
    std::string fault = keyFault(event.key);
    if (!fault.empty()) findings.atLine(line, Severity::Error, fault, cell);
    if (event.key.empty()) checkEmptyKey(event, start, line, findings, cell);
    if (!facingFieldIsLetter(record.facingText[slot])) {
        findings.atLine(line, Severity::Warning,
                        "the facing " + quoted(record.facingText[slot]) +
                            " is not n, w, s or e, so the event faces north",
                        cell);
    }
    int winner = shadowingSlot(castle.data.events, slot);
    if (winner != noEvent) {
        const GameEvent& w = castle.data.events.slots[winner];
        std::string why =
            w.key == "_" ? "its key _ answers every key" : "it has the same key " + quoted(w.key);
        findings.atLine(line, Severity::Warning,
                        "this event never fires: the event on line " +
                            std::to_string(record.eventLine[winner]) +
                            " has the same cell and facing, comes first and always wins (" + why +
                            "); move this one above it",
                        cell);
    }
    checkMessageLines(event, record.messageTally[slot], line, findings, cell);
    checkEncoding(event, line, findings, cell);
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
    for (int64_t line = read.firstLine + 1; line <= read.lastLine; ++line)
        if (recordLike(castle, line)) loss.within.push_back(line);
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
            findings.atLine(read.firstLine, Severity::Error, text + mend);
        } else if (read.message) {
            findings.atLine(read.firstLine, Severity::Warning,
                            text + ", shown on one panel line with the CR drawn as \"" +
                                carriageReturnGlyph + "\"" + mend);
        } else {
            findings.atLine(read.firstLine, Severity::Note,
                            text + ", which loses nothing here" + mend);
        }
    }
}

// Each record is preceded by one line the loader throws away; an author
// who leaves those lines out loses every other record to them.
void checkSeparatorLines(const LoadedCastle& castle, const std::set<int64_t>& lostLines,
                         Findings& findings) {
    const GameFileRecord& record = castle.record;
    for (int slot = 0; slot < record.storedRecords; ++slot) {
        int64_t line = record.separatorLine[slot];
        if (lostLines.count(line) || !recordLike(castle, line)) continue;
        findings.atLine(line, Severity::Warning,
                        "this line is not read as an event: the game takes it for the separator "
                        "line before an event record and ignores it; put a separator line, such "
                        "as a comment line starting with ', before this one");
    }
}

}  // namespace

void checkEvents(const LoadedCastle& castle, Findings& findings) {
    for (int slot = 0; slot < castle.record.storedRecords; ++slot)
        checkOneEvent(castle, slot, findings);
    std::set<int64_t> lostToLoneCrs;
    checkRunOnReads(castle, lostToLoneCrs, findings);
    checkSeparatorLines(castle, lostToLoneCrs, findings);
    if (castle.record.surplusRecords > 0) {
        int64_t more = castle.record.surplusRecords - 1;
        findings.atLine(castle.record.firstSurplusLine, Severity::Error,
                        "this is event record 52, but the game reads only 51: this record" +
                            (more > 0 ? " and the " + std::to_string(more) + " after it are"
                                      : std::string(" is")) +
                            " never read");
    }
}

}  // namespace drusk::check
