// The room map and the start line of game.txt.
#include <map>

#include "check/checks.h"
#include "check/text.h"
#include "textin/field_reader.h"

namespace drusk::check {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whole numbers as an author writes them: decimal with an optional sign,
// or the &H, &O and &B forms the reader also knows.
bool isPlainNumber(const std::string& field) {
    std::string s = trimmedBlanks(field);
    if (s.empty()) return false;
    size_t i = 0;
    if (s[0] == '&') {
        i = 1;
        if (i < s.size() && std::string("HhOoBb").find(s[i]) != std::string::npos) ++i;
        if (i == s.size()) return false;
        for (; i < s.size(); ++i)
            if (!isHexDigit(s[i])) return false;
        return true;
    }
    if (s[0] == '+' || s[0] == '-') i = 1;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (!isDigit(s[i])) return false;
    return true;
}

// A run of empty map values: the file ended early, or commas stand alone.
struct EmptyRun {
    int first = -1;
    int count = 0;
    int64_t line = noLine;
};

void reportEmptyRun(const EmptyRun& run, Findings& findings) {
    if (run.count == 0) return;
    int column = run.first % mapColumns, row = run.first / mapColumns;
    std::string what = run.count == 1 ? "the map value for " + cellName(column, row) + " is empty"
                                      : std::to_string(run.count) + " map values from " +
                                            cellName(column, row) + " on are empty";
    findings.atLine(run.line, Severity::Warning,
                    what + "; the game reads an empty value as 0, no room (write 0 or 1)",
                    {column, row});
}

void checkMapValues(const LoadedCastle& castle, Findings& findings) {
    const GameFileRecord& record = castle.record;
    EmptyRun run;
    for (int index = 0; index < mapRows * mapColumns; ++index) {
        int column = index % mapColumns, row = index / mapColumns;
        const std::string& text = record.cellText[row][column];
        int64_t line = record.cellLine[row][column];
        if (trimmedBlanks(text).empty()) {
            if (run.count == 0) run = {index, 0, line};
            ++run.count;
            continue;
        }
        reportEmptyRun(run, findings);
        run = {};
        if (isPlainNumber(text)) continue;
        int32_t value = castle.data.map.cells[row][column];
        findings.atLine(line, Severity::Warning,
                        "the map value " + quoted(text) + " for " + cellName(column, row) +
                            " is not a whole number; the game reads it as " +
                            std::to_string(value) + (value == 0 ? ", no room" : ", a room"),
                        {column, row});
    }
    reportEmptyRun(run, findings);
}

std::string cellRange(int first, int last) {
    std::string from = cellName(first % mapColumns, first / mapColumns);
    if (first == last) return from;
    return from + " to " + cellName(last % mapColumns, last / mapColumns);
}

// The reader takes the 48 values in order whatever the lines say, so one
// short or long line shifts every later cell.
void checkMapLayout(const LoadedCastle& castle, Findings& findings) {
    const GameFileRecord& record = castle.record;
    int64_t firstLine = record.cellLine[0][0];
    std::map<int64_t, int> valuesOnLine;
    for (int row = 0; row < mapRows; ++row)
        for (int column = 0; column < mapColumns; ++column)
            ++valuesOnLine[record.cellLine[row][column]];

    int firstMoved = -1, lastMoved = -1, moved = 0;
    for (int index = 0; index < mapRows * mapColumns; ++index) {
        int column = index % mapColumns, row = index / mapColumns;
        if (record.cellLine[row][column] == firstLine + row) continue;
        if (firstMoved < 0) firstMoved = index;
        lastMoved = index;
        ++moved;
    }
    bool reported = false;
    for (auto [line, count] : valuesOnLine) {
        if (count == mapColumns) continue;
        std::string text = "this map line holds " + std::to_string(count) + " value" +
                           (count == 1 ? "" : "s") + " instead of 6";
        if (!reported && moved > 0) {
            text += "; the game reads the 48 map values in order, not line by line, so " +
                    std::to_string(moved) + " cell" + (moved == 1 ? "" : "s") + " (" +
                    cellRange(firstMoved, lastMoved) +
                    ") take values written for other cells; write 8 lines of 6 values";
            reported = true;
        }
        findings.atLine(line, Severity::Warning, text);
    }
}

}  // namespace

void checkMap(const LoadedCastle& castle, Findings& findings) {
    checkMapValues(castle, findings);
    checkMapLayout(castle, findings);
}

void checkStart(const LoadedCastle& castle, Findings& findings) {
    const GameFileRecord& record = castle.record;
    const PlayerState& start = castle.data.start;
    static const char* names[3] = {"start column", "start row", "start facing"};
    for (int i = 0; i < 3; ++i) {
        const std::string& text = record.startText[i];
        if (isPlainNumber(text)) continue;
        int32_t value = i == 0 ? start.column : i == 1 ? start.row : start.facing;
        std::string shown =
            trimmedBlanks(text).empty() ? "is empty" : quoted(text) + " is not a whole number";
        findings.atLine(record.startLine[i], Severity::Warning,
                        std::string("the ") + names[i] + " " + shown + "; the game reads it as " +
                            std::to_string(value));
    }

    bool inside =
        start.column >= 0 && start.column < mapColumns && start.row >= 0 && start.row < mapRows;
    if (start.column < 0 || start.column >= mapColumns) {
        findings.atLine(record.startLine[0], Severity::Error,
                        "the start column " + std::to_string(start.column) +
                            " lies outside the map (columns 0 to 5): the player starts "
                            "nowhere and sees no view picture");
    }
    if (start.row < 0 || start.row >= mapRows) {
        findings.atLine(record.startLine[1], Severity::Error,
                        "the start row " + std::to_string(start.row) +
                            " lies outside the map (rows 0 to 7): the player starts nowhere "
                            "and sees no view picture");
    }
    if (start.facing < north || start.facing > east) {
        findings.atLine(record.startLine[2], Severity::Error,
                        "the start facing " + std::to_string(start.facing) +
                            " is not 0 (north), 1 (west), 2 (south) or 3 (east): the player "
                            "can neither move nor turn and sees no view picture");
    }
    if (inside && castle.data.map.cells[start.row][start.column] == 0) {
        findings.atLine(record.startLine[0], Severity::Warning,
                        "the start, " + cellName(start.column, start.row) +
                            ", is no room (its map value is 0): the first frame shows the "
                            "title picture under the map, and once the player steps out "
                            "there is no way back",
                        {start.column, start.row});
    }
}

}  // namespace drusk::check
