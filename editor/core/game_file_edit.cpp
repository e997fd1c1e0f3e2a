#include "editor/core/game_file_edit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>

#include "formats/write_file.h"
#include "game/view_pictures.h"
#include "textin/field_reader.h"

namespace drusk::edit {

namespace {

constexpr char lineFeed = '\n';
constexpr char carriageReturn = '\r';
constexpr char ctrlZ = 0x1A;

// Lines counted as the game's reader counts them: an LF, a CR LF or a lone
// CR ends one, and Ctrl-Z ends the text.
struct LineStarts {
    std::vector<int64_t> starts{0};
    explicit LineStarts(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            char b = bytes[i];
            if (b == ctrlZ) break;
            if (b != lineFeed && b != carriageReturn) continue;
            if (b == carriageReturn && i + 1 < bytes.size() && bytes[i + 1] == lineFeed) ++i;
            starts.push_back(static_cast<int64_t>(i) + 1);
        }
    }
    int64_t lineOf(int64_t byte) const {
        auto after = std::upper_bound(starts.begin(), starts.end(), byte);
        return static_cast<int64_t>(after - starts.begin());
    }
    LineRange range(int64_t from, int64_t to) const {
        if (to <= from) return {lineOf(from), lineOf(from)};
        return {lineOf(from), lineOf(to - 1)};
    }
};

// The message as a rest-of-line read takes it from `from`: up to the LF
// (a CR LF counts as one), Ctrl-Z ending the text, one CR before the end
// dropped.
std::string wholeMessage(const std::string& bytes, int64_t from) {
    std::string line;
    for (size_t i = static_cast<size_t>(from); i < bytes.size(); ++i) {
        char b = bytes[i];
        if (b == ctrlZ || b == lineFeed) break;
        if (b == carriageReturn && i + 1 < bytes.size() && bytes[i + 1] == lineFeed) break;
        line.push_back(b);
    }
    if (!line.empty() && line.back() == carriageReturn) line.pop_back();
    return line;
}

std::string fileLineEnd(const std::string& bytes) {
    size_t lf = bytes.find(lineFeed);
    if (lf == std::string::npos) return "\r\n";
    return lf > 0 && bytes[lf - 1] == carriageReturn ? "\r\n" : "\n";
}

bool readWholeFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The separators the records are written with: a blank after each comma
// or not, and the one line all separator lines share, if they do.
void noteRecordStyle(LoadedGameFile& file) {
    if (file.recordBytes.empty()) return;
    const LoadedGameFile::RecordBytes& last = file.recordBytes.back();
    size_t comma = file.bytes.find(',', static_cast<size_t>(last.body));
    if (comma != std::string::npos && comma + 1 < file.bytes.size() &&
        comma < static_cast<size_t>(last.end) && file.bytes[comma + 1] == ' ')
        file.fieldSeparator = ", ";
    std::string shared;
    for (size_t i = 0; i < file.recordBytes.size(); ++i) {
        const LoadedGameFile::RecordBytes& r = file.recordBytes[i];
        std::string line = wholeMessage(file.bytes, r.separator);
        if (i == 0) shared = line;
        if (line != shared) return;
    }
    // One record's separator may well be a comment on that record alone.
    if (!shared.empty() && file.recordBytes.size() > 1) file.separatorLine = shared;
}

}  // namespace

namespace {

// Where the map and start values stand, for rewriting one in place.
void noteHeader(const GameFileRecord& record, const LineStarts& lines, LoadedGameFile& file) {
    file.valuesInFile = record.valuesInFile;
    for (int row = 0; row < mapRows; ++row) {
        for (int column = 0; column < mapColumns; ++column) {
            file.cellByte[row][column] = record.cellByte[row][column];
            file.cellText[row][column] = record.cellText[row][column];
        }
    }
    for (int i = 0; i < 3; ++i) {
        file.startByte[i] = record.startByte[i];
        file.startText[i] = record.startText[i];
    }
    const int64_t size = static_cast<int64_t>(file.bytes.size());
    file.headerEnd = record.storedRecords > 0 ? record.separatorByte[0] : size;
    if (record.valuesInFile == 0) return;
    int64_t last = record.valuesInFile == mapRows * mapColumns + 3
                       ? record.startByte[2]
                       : std::min<int64_t>(file.headerEnd, size - 1);
    file.headerLines = {1, lines.lineOf(std::max<int64_t>(last, 0))};
}

// Each stored record as the game read it, its message whole, and where it
// stands.
void noteRecords(const GameData& data, const GameFileRecord& record, const LineStarts& lines,
                 LoadedGameFile& file) {
    for (int slot = 0; slot < record.storedRecords; ++slot) {
        const GameEvent& e = data.events.slots[slot];
        EventModel event;
        event.row = e.row;
        event.column = e.column;
        event.facing = e.facing;
        event.key = e.key;
        event.fatal = e.fatal != 0;
        event.sound = e.sound;
        event.textBytes = record.messageTally[slot].bytes;
        event.textCut = event.textBytes > keptMessageBytes;
        event.text = event.textCut ? e.text : wholeMessage(file.bytes, record.messageByte[slot]);
        event.from = slot;
        file.model.events.push_back(std::move(event));
        LoadedGameFile::RecordBytes bytes{record.separatorByte[slot], record.eventByte[slot],
                                          record.messageByte[slot], record.recordEndByte[slot]};
        file.recordBytes.push_back(bytes);
        file.eventLines.push_back(lines.range(bytes.separator, bytes.end));
        file.recordLines.push_back(record.eventLine[slot]);
        file.facingFields.push_back(record.facingText[slot]);
    }
}

}  // namespace

LoadedGameFile readGameFile(const std::string& path) {
    LoadedGameFile file;
    file.path = path;
    FieldReader reader;
    int openError = 0;
    if (open(reader, path, &openError) != 0) {
        if (openError != 0 && openError != ENOENT) file.openError = std::strerror(openError);
        return file;
    }
    if (reader.size > editableFileBytes) {
        close(reader);
        file.refusal = "game.txt is " + std::to_string(reader.size) +
                       " bytes, more than the editor opens (" +
                       std::to_string(editableFileBytes >> 20) + " MiB); the game reads at most " +
                       std::to_string(eventSlots) +
                       " records of it, so the rest can go (edit it in a text editor)";
        return file;
    }
    if (!readWholeFile(path, file.bytes)) {
        close(reader);
        file.openError = "cannot be read";
        return file;
    }
    GameData data;
    auto record = std::make_unique<GameFileRecord>();
    loadGameData(reader, data, nullptr, nullptr, record.get());
    file.model.present = true;
    file.model.map = data.map;
    file.model.start = data.start;
    file.lineEnd = fileLineEnd(file.bytes);
    LineStarts lines(file.bytes);
    noteHeader(*record, lines, file);
    noteRecords(data, *record, lines, file);
    noteRecordStyle(file);
    return file;
}

std::string modelDifference(const CastleModel& a, const CastleModel& b) {
    if (a.present != b.present) return "one of them has no game.txt";
    for (int row = 0; row < mapRows; ++row)
        for (int column = 0; column < mapColumns; ++column)
            if (a.map.cells[row][column] != b.map.cells[row][column])
                return "the map value at row " + std::to_string(row) + ", column " +
                       std::to_string(column);
    if (a.start.column != b.start.column || a.start.row != b.start.row ||
        a.start.facing != b.start.facing)
        return "the start";
    if (a.events.size() != b.events.size())
        return std::to_string(a.events.size()) + " events against " +
               std::to_string(b.events.size());
    for (size_t i = 0; i < a.events.size(); ++i) {
        const EventModel& x = a.events[i];
        const EventModel& y = b.events[i];
        std::string slot = "event " + std::to_string(i) + ": ";
        if (x.row != y.row || x.column != y.column) return slot + "its cell";
        if (x.facing != y.facing) return slot + "its facing";
        if (x.key != y.key) return slot + "its key";
        if (x.fatal != y.fatal) return slot + "whether it is fatal";
        if (x.sound != y.sound) return slot + "its sound";
        if (x.text != y.text) return slot + "its text";
    }
    return "";
}

namespace {

bool sameEvent(const EventModel& a, const EventModel& b) {
    return a.row == b.row && a.column == b.column && a.facing == b.facing && a.key == b.key &&
           a.fatal == b.fatal && a.sound == b.sound && a.text == b.text;
}

bool isBlank(char b) {
    return b == ' ' || b == '\t';
}

// A string field the game reads back as `value`: as it is where that is
// safe, else in double quotes; "" in `error` when it can be written.
std::string stringField(const std::string& value, const std::string& what, std::string& error) {
    if (value.size() > static_cast<size_t>(stringFieldLimit)) {
        error = what + " is longer than the game reads (" + std::to_string(stringFieldLimit) +
                " bytes)";
        return "";
    }
    for (char b : value) {
        if (b == lineFeed || b == carriageReturn || b == ctrlZ || b == '\0') {
            error = what + " holds a line end or control byte the game cannot read in a field";
            return "";
        }
    }
    bool needsQuotes =
        value.find(',') != std::string::npos || (!value.empty() && isBlank(value.front()));
    if (!value.empty() && value.front() == '"') {
        error = what + " begins with a double quote, which the game takes as opening quotes";
        return "";
    }
    if (!needsQuotes) return value;
    if (value.find('"') != std::string::npos) {
        error = what + " holds both a comma or leading blank and a double quote";
        return "";
    }
    return "\"" + value + "\"";
}

std::string messageField(const std::string& text, std::string& error) {
    for (char b : text) {
        if (b == lineFeed || b == carriageReturn || b == ctrlZ || b == '\0') {
            error = "the text holds a line end or control byte (use ^ for a new line)";
            return "";
        }
    }
    return text;
}

// The event's own line: row, column, facing letter, key, sound, message.
std::string eventLine(const EventModel& e, const std::string& separator, const std::string& lineEnd,
                      std::string& error) {
    if (e.facing < north || e.facing > east) {
        error = "the facing " + std::to_string(e.facing) + " is none of n, w, s, e";
        return "";
    }
    if (!e.fatal && !e.key.empty() && e.key.back() == '%') {
        error = "a key ending in % makes the event fatal";
        return "";
    }
    std::string key = stringField(e.key + (e.fatal ? "%" : ""), "the key", error);
    std::string sound = error.empty() ? stringField(e.sound, "the sound", error) : "";
    std::string text = error.empty() ? messageField(e.text, error) : "";
    if (!error.empty()) return "";
    return std::to_string(e.row) + separator + std::to_string(e.column) + separator +
           facingLetter(e.facing) + separator + key + separator + sound + "," + text + lineEnd;
}

bool endsWithLineEnd(const std::string& bytes) {
    return bytes.empty() || bytes.back() == lineFeed || bytes.back() == carriageReturn;
}

std::string canonicalHeader(const CastleModel& model, const std::string& lineEnd) {
    std::string text;
    for (int row = 0; row < mapRows; ++row) {
        for (int column = 0; column < mapColumns; ++column)
            text +=
                std::to_string(model.map.cells[row][column]) + (column + 1 < mapColumns ? "," : "");
        text += lineEnd;
    }
    text += std::to_string(model.start.column) + "," + std::to_string(model.start.row) + "," +
            std::to_string(model.start.facing) + lineEnd;
    return text;
}

struct Splice {
    int64_t at = 0;
    int64_t length = 0;
    std::string text;
};

// Where an integer value stands, so that it alone is rewritten; false when
// the bytes there are not simply the value's text (quotes, a d read as e).
bool valueSplice(const LoadedGameFile& base, int64_t byte, const std::string& text, int32_t value,
                 Splice& splice) {
    const std::string& bytes = base.bytes;
    size_t at = static_cast<size_t>(byte);
    while (at < bytes.size() && isBlank(bytes[at]))
        ++at;
    if (text.find('"') != std::string::npos || bytes.compare(at, text.size(), text) != 0)
        return false;
    size_t after = at + text.size();
    if (after < bytes.size()) {
        char next = bytes[after];
        if (next != ',' && !isBlank(next) && next != lineFeed && next != carriageReturn &&
            next != ctrlZ)
            return false;
    }
    splice = {static_cast<int64_t>(at), static_cast<int64_t>(text.size()), std::to_string(value)};
    return true;
}

// The map and start lines: as they were where nothing changed, each changed
// value rewritten in place, or written anew when that cannot be done.
std::string composeHeader(const LoadedGameFile& base, const CastleModel& model) {
    const std::string original = base.bytes.substr(0, static_cast<size_t>(base.headerEnd));
    if (!base.model.present) return canonicalHeader(model, base.lineEnd);
    std::vector<Splice> splices;
    int index = 0;
    auto note = [&](int32_t before, int32_t after, int64_t byte, const std::string& text) {
        bool inFile = index++ < base.valuesInFile;
        if (before == after) return true;
        Splice splice;
        if (!inFile || !valueSplice(base, byte, text, after, splice)) return false;
        splices.push_back(splice);
        return true;
    };
    bool spliced = true;
    for (int row = 0; row < mapRows; ++row)
        for (int column = 0; column < mapColumns; ++column)
            spliced = note(base.model.map.cells[row][column], model.map.cells[row][column],
                           base.cellByte[row][column], base.cellText[row][column]) &&
                      spliced;
    const int32_t before[3] = {base.model.start.column, base.model.start.row,
                               base.model.start.facing};
    const int32_t after[3] = {model.start.column, model.start.row, model.start.facing};
    for (int i = 0; i < 3; ++i)
        spliced = note(before[i], after[i], base.startByte[i], base.startText[i]) && spliced;
    if (!spliced) return canonicalHeader(model, base.lineEnd);
    std::string header = original;
    std::sort(splices.begin(), splices.end(),
              [](const Splice& a, const Splice& b) { return a.at > b.at; });
    for (const Splice& s : splices)
        header.replace(static_cast<size_t>(s.at), static_cast<size_t>(s.length), s.text);
    return header;
}

// A record written anew: its own separator line when it had one, then its
// line. `textEnds` when the Ctrl-Z that ended the text inside the record
// ends its line instead, so that what followed the Ctrl-Z stays unread.
std::string rewrittenRecord(const LoadedGameFile& base, const LoadedGameFile::RecordBytes* r,
                            const std::string& line, bool& textEnds) {
    if (!r) return base.separatorLine + base.lineEnd + line;
    const std::string& bytes = base.bytes;
    std::string separator = bytes.substr(static_cast<size_t>(r->separator),
                                         static_cast<size_t>(r->body - r->separator));
    // A separator the file ended in gets a line end, or the record would
    // stand on its line.
    if (!endsWithLineEnd(separator)) separator += base.lineEnd;
    std::string body =
        bytes.substr(static_cast<size_t>(r->body), static_cast<size_t>(r->end - r->body));
    textEnds = body.find(ctrlZ) != std::string::npos;
    if (!textEnds) return separator + line;
    // The record's last read met the Ctrl-Z, and so must the new one's.
    return separator + line.substr(0, line.size() - base.lineEnd.size()) + ctrlZ;
}

std::string composeBytes(const LoadedGameFile& base, const CastleModel& model, std::string& error) {
    if (model.events.size() > static_cast<size_t>(eventSlots)) {
        error = "the game reads at most " + std::to_string(eventSlots) + " events";
        return "";
    }
    const std::string& bytes = base.bytes;
    const int64_t size = static_cast<int64_t>(bytes.size());
    std::string out = composeHeader(base, model);
    // A part that ran to the end of the file may lack a line end, which a
    // part after it then needs; parts that stood before others in the file
    // end where those began, mid-line or not.
    bool needsLineEnd = base.headerEnd >= size;
    auto append = [&](const std::string& part, bool endsFile) {
        if (needsLineEnd && !endsWithLineEnd(out)) out += base.lineEnd;
        out += part;
        needsLineEnd = endsFile;
    };
    for (size_t i = 0; i < model.events.size(); ++i) {
        const EventModel& e = model.events[i];
        bool known = e.from >= 0 && static_cast<size_t>(e.from) < base.recordBytes.size();
        const LoadedGameFile::RecordBytes* r =
            known ? &base.recordBytes[static_cast<size_t>(e.from)] : nullptr;
        if (r && sameEvent(e, base.model.events[static_cast<size_t>(e.from)])) {
            append(bytes.substr(static_cast<size_t>(r->separator),
                                static_cast<size_t>(r->end - r->separator)),
                   r->end >= size);
            continue;
        }
        const EventModel* was = r ? &base.model.events[static_cast<size_t>(e.from)] : nullptr;
        EventModel written = e;
        if (was && was->textCut && e.text == was->text) {
            // The author saw only what the game keeps of the message and did
            // not change it: the whole line stays.
            written.text = wholeMessage(bytes, r->message);
        } else if (static_cast<int64_t>(e.text.size()) > keptMessageBytes) {
            error = "event " + std::to_string(i) + ": the text is longer than the editor keeps (" +
                    std::to_string(keptMessageBytes) +
                    " bytes; the screen shows 9 lines of 79 characters)";
            return "";
        }
        std::string line = eventLine(written, base.fieldSeparator, base.lineEnd, error);
        if (!error.empty()) {
            error = "event " + std::to_string(i) + ": " + error;
            return "";
        }
        bool textEnds = false;
        std::string chunk = rewrittenRecord(base, r, line, textEnds);
        append(chunk, !textEnds);
    }
    int64_t tail = base.recordBytes.empty() ? base.headerEnd : base.recordBytes.back().end;
    if (base.model.present && tail < size) append(bytes.substr(static_cast<size_t>(tail)), true);
    return out;
}

std::vector<std::string> splitLines(const std::string& bytes, size_t from, size_t to) {
    std::vector<std::string> lines;
    while (from < to) {
        size_t lf = bytes.find(lineFeed, from);
        size_t end = lf == std::string::npos || lf >= to ? to : lf + 1;
        lines.push_back(bytes.substr(from, end - from));
        from = end;
    }
    return lines;
}

bool atLineStart(const std::string& bytes, size_t at) {
    return at == 0 || bytes[at - 1] == lineFeed;
}

// The lines both files begin with and end with, found on their bytes, so
// that only the middle that differs is split into lines: an edit of a
// large file costs what the edit touched, not the whole file twice over.
struct SharedEnds {
    size_t headBytes = 0;  // the same in both
    int64_t headLines = 0;
    size_t tailA = 0;  // where the shared last lines begin in each
    size_t tailB = 0;
};

SharedEnds sharedEnds(const std::string& a, const std::string& b) {
    SharedEnds ends;
    size_t prefix = 0;
    size_t shorter = std::min(a.size(), b.size());
    while (prefix < shorter && a[prefix] == b[prefix])
        ++prefix;
    for (size_t i = 0; i < prefix; ++i) {
        if (a[i] != lineFeed) continue;
        ++ends.headLines;
        ends.headBytes = i + 1;
    }
    if (prefix == a.size() && prefix == b.size()) {
        // The same file: its last line, with or without a line end, is shared.
        ends.headBytes = prefix;
        ends.headLines += prefix > 0 && a.back() != lineFeed;
    }
    size_t suffix = 0;
    size_t room = shorter - ends.headBytes;
    while (suffix < room && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    size_t tail = a.size() - suffix;
    size_t offset = b.size() - a.size();  // wraps, and wraps back on adding
    while (tail < a.size() && !(atLineStart(a, tail) && atLineStart(b, tail + offset)))
        ++tail;
    ends.tailA = tail;
    ends.tailB = tail + offset;
    return ends;
}

// Above this many line pairs the middle that differs is reported whole
// instead of matched line by line.
constexpr size_t matchedPairsLimit = 4'000'000;

// Where the new file is read back from: a name of its own, as tests in
// processes side by side save castles at the same time.
std::filesystem::path roundTripPath() {
    static std::random_device random;
    static uint64_t count = 0;
    std::error_code ignored;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ignored);
    if (dir.empty()) dir = "/tmp";
    return dir /
           ("drusk-edit-" + std::to_string(random()) + "-" + std::to_string(++count) + ".txt");
}

}  // namespace

void changedLines(const std::string& before, const std::string& after, std::vector<int64_t>& added,
                  std::vector<int64_t>& removed) {
    SharedEnds ends = sharedEnds(before, after);
    std::vector<std::string> a = splitLines(before, ends.headBytes, ends.tailA);
    std::vector<std::string> b = splitLines(after, ends.headBytes, ends.tailB);
    const size_t head = static_cast<size_t>(ends.headLines);
    size_t n = a.size();
    size_t m = b.size();
    std::vector<bool> keptA(n, false), keptB(m, false);
    if (n > 0 && m > 0 && n * m <= matchedPairsLimit) {
        // Longest common run of lines in the middle that differs.
        std::vector<std::vector<uint32_t>> common(n + 1, std::vector<uint32_t>(m + 1, 0));
        for (size_t i = n; i-- > 0;)
            for (size_t j = m; j-- > 0;)
                common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1
                                            : std::max(common[i + 1][j], common[i][j + 1]);
        for (size_t i = 0, j = 0; i < n && j < m;) {
            if (a[i] == b[j]) {
                keptA[i++] = true;
                keptB[j++] = true;
            } else if (common[i + 1][j] >= common[i][j + 1]) {
                ++i;
            } else {
                ++j;
            }
        }
    }
    for (size_t i = 0; i < n; ++i)
        if (!keptA[i]) removed.push_back(static_cast<int64_t>(head + i + 1));
    for (size_t j = 0; j < m; ++j)
        if (!keptB[j]) added.push_back(static_cast<int64_t>(head + j + 1));
}

bool replaceFile(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".edit-new";
    if (writeWholeFile(temporary, bytes) != 0) return false;
    if (std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    int why = errno;
    std::remove(temporary.c_str());
    errno = why;
    return false;
}

ComposedFile composeGameFile(const LoadedGameFile& base, const CastleModel& model) {
    ComposedFile result;
    result.bytes = composeBytes(base, model, result.error);
    if (!result.error.empty()) return result;
    // The game's own loader has the last word on what the new file says.
    std::filesystem::path check = roundTripPath();
    if (writeWholeFile(check.string(), result.bytes) != 0) {
        result.error =
            "cannot write " + check.string() + " to read it back (" + std::strerror(errno) + ")";
        return result;
    }
    LoadedGameFile reread = readGameFile(check.string());
    std::error_code ignored;
    std::filesystem::remove(check, ignored);
    CastleModel wanted = model;
    wanted.present = true;
    std::string difference = modelDifference(wanted, reread.model);
    if (!difference.empty()) {
        result.error = "the game would read the written file differently: " + difference;
        return result;
    }
    changedLines(base.bytes, result.bytes, result.changedLines, result.removedLines);
    return result;
}

}  // namespace drusk::edit
