// The room map and the start line of game.txt.
#include <algorithm>
#include <map>
#include <vector>

#include "check/checks.h"
#include "check/text.h"
#include "textin/field_reader.h"

namespace drusk::check {

namespace {

inline constexpr int mapValues = mapRows * mapColumns;
inline constexpr int startValues = 3;
// The map's lines come first in game.txt, the start line right after them.
inline constexpr int64_t mapFirstLine = 1;
inline constexpr int64_t startOwnLine = mapFirstLine + mapRows;

// A run of empty map values: commas stand alone, or lines hold nothing.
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
    findings.atLine(run.line, Severity::Warning, "map-value-empty",
                    what + "; the game reads an empty value as 0, no room (write 0 or 1)",
                    {column, row});
}

// Values the reader met at the end of the text stand on no line; one
// finding on the last line says what the game makes of them.
void reportMapCutShort(const LoadedCastle& castle, Findings& findings) {
    int inFile = castle.record.valuesInFile;
    if (inFile >= mapValues) return;
    int missing = mapValues - inFile;
    findings.atLine(lastLineOf(castle), Severity::Warning, "map-cut-short",
                    "the file ends after " + std::to_string(inFile) +
                        " of the 48 map values: " + "the game reads the other " +
                        std::to_string(missing) + " as 0, no room (write 8 lines of 6 values)");
}

void checkMapValues(const LoadedCastle& castle, Findings& findings) {
    const GameFileRecord& record = castle.record;
    EmptyRun run;
    int inFile = std::min(record.valuesInFile, mapValues);
    for (int index = 0; index < inFile; ++index) {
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
        // A byte-order mark before the first value has a finding of its own.
        if (integerFieldIsExact(text) || (index == 0 && hasByteOrderMark(castle))) continue;
        int32_t value = castle.data.map.cells[row][column];
        findings.atLine(line, Severity::Warning, "map-value-not-a-number",
                        "the map value " + quoted(text) + " for " + cellName(column, row) +
                            " is not a whole number the game reads as written; it reads it as " +
                            std::to_string(value) + (value == 0 ? ", no room" : ", a room"),
                        {column, row});
    }
    reportEmptyRun(run, findings);
    reportMapCutShort(castle, findings);
}

// Where the reader took one of the map and start values: the line and the
// place among the values it took from that line, counted from 0.
struct ValuePlace {
    int64_t line = noLine;
    int place = 0;
    bool operator==(const ValuePlace&) const = default;
};

// The map and start values in reading order, as far as the file holds them.
std::vector<ValuePlace> valuePlaces(const GameFileRecord& record) {
    std::vector<ValuePlace> places;
    int inFile = std::min(record.valuesInFile, mapValues + startValues);
    for (int index = 0; index < inFile; ++index) {
        int64_t line = index < mapValues ? record.cellLine[index / mapColumns][index % mapColumns]
                                         : record.startLine[index - mapValues];
        bool sameLine = !places.empty() && places.back().line == line;
        places.push_back({line, sameLine ? places.back().place + 1 : 0});
    }
    return places;
}

// Where a value stands in a file laid out as 8 lines of 6 map values and
// the start line.
ValuePlace ownPlace(int index) {
    if (index < mapValues) return {mapFirstLine + index / mapColumns, index % mapColumns};
    return {startOwnLine, index - mapValues};
}

std::string cellAt(int index) {
    return cellName(index % mapColumns, index / mapColumns);
}

// "column 5, row 2 to column 5, row 3; column 0, row 6" for ascending
// cell indexes.
std::string cellRanges(const std::vector<int>& cells) {
    std::string out;
    for (size_t i = 0; i < cells.size();) {
        size_t last = i;
        while (last + 1 < cells.size() && cells[last + 1] == cells[last] + 1)
            ++last;
        if (!out.empty()) out += "; ";
        out += cellAt(cells[i]);
        if (last > i) out += " to " + cellAt(cells[last]);
        i = last + 1;
    }
    return out;
}

// What reading the values in order does to a layout that is not 8 lines of
// 6: which cells and whether the start take values written for elsewhere.
struct Shift {
    std::vector<int> movedCells;
    bool startMoved = false;
    std::map<int64_t, int> valuesOnLine;  // map and start values alike
    std::map<int64_t, int> mapValuesOnLine;
};

Shift simulateReads(const GameFileRecord& record) {
    Shift shift;
    std::vector<ValuePlace> places = valuePlaces(record);
    for (int index = 0; index < static_cast<int>(places.size()); ++index) {
        ++shift.valuesOnLine[places[index].line];
        if (index < mapValues) ++shift.mapValuesOnLine[places[index].line];
        if (places[index] == ownPlace(index)) continue;
        if (index < mapValues)
            shift.movedCells.push_back(index);
        else
            shift.startMoved = true;
    }
    return shift;
}

std::string shiftEffect(const Shift& shift, const PlayerState& start) {
    std::vector<std::string> parts;
    size_t moved = shift.movedCells.size();
    if (moved == 1) {
        parts.push_back("1 cell (" + cellRanges(shift.movedCells) +
                        ") takes a value written for another cell");
    } else if (moved > 1) {
        parts.push_back(std::to_string(moved) + " cells (" + cellRanges(shift.movedCells) +
                        ") take values written for other cells");
    }
    if (shift.startMoved) {
        parts.push_back("the start takes values written elsewhere: the game reads it as column " +
                        std::to_string(start.column) + ", row " + std::to_string(start.row) +
                        ", facing " + std::to_string(start.facing));
    }
    if (parts.empty()) return "";
    std::string effect =
        "; the game reads the map and start values in order, not line by line, so ";
    for (size_t i = 0; i < parts.size(); ++i)
        effect += (i > 0 ? ", and " : "") + parts[i];
    return effect +
           "; write 8 lines of 6 values, then the start line (what follows from the "
           "values read into other cells is left out until this is mended)";
}

// The reader takes the values in order whatever the lines say, so one short
// or long line moves every value after it until a line makes up for it.
void checkMapLayout(const LoadedCastle& castle, Findings& findings) {
    Shift shift = simulateReads(castle.record);
    std::string effect = shiftEffect(shift, castle.data.start);
    for (auto [line, count] : shift.valuesOnLine) {
        if (line >= startOwnLine || count == mapColumns) continue;
        // Values read into other cells: the castle is not the one written.
        findings.atLine(line, effect.empty() ? Severity::Warning : Severity::Error,
                        "map-line-length",
                        "this map line holds " + std::to_string(count) + " value" +
                            (count == 1 ? "" : "s") + " instead of 6" + effect);
        effect.clear();
    }
    // Map values read from the lines after the map's 8: one finding where
    // they begin.
    int runOn = 0;
    int64_t firstRunOn = noLine, lastRunOn = noLine;
    for (auto [line, count] : shift.mapValuesOnLine) {
        if (line < startOwnLine) continue;
        runOn += count;
        if (firstRunOn == noLine) firstRunOn = line;
        lastRunOn = line;
    }
    if (runOn == 0) return;
    std::string where = lastRunOn == firstRunOn
                            ? "from this line"
                            : "from this line to line " + std::to_string(lastRunOn);
    int onMapLines = std::min(castle.record.valuesInFile, mapValues) - runOn;
    findings.atLine(firstRunOn, effect.empty() ? Severity::Warning : Severity::Error,
                    "map-values-after-map",
                    "the game reads " + std::to_string(runOn) + " map value" +
                        (runOn == 1 ? " " : "s ") + where + ", after the map's 8 lines: those " +
                        "hold only " + std::to_string(onMapLines) + " of the 48 values" + effect);
}

// What the game makes of a start line the file ends in, by how many of
// its values the file holds.
const char* startCutShort(int valuesInFile) {
    if (valuesInFile == 0)
        return "the file ends before the start line: the game starts at column 0, row 0, facing "
               "north (write column, row and facing on the line after the map)";
    if (valuesInFile == 1)
        return "the file ends before the start row: the game reads the start row and facing as 0";
    return "the file ends before the start facing: the game reads it as 0, north";
}

}  // namespace

// The column of the map or start value `index` (in reading order) on its
// line.
int32_t valueColumn(const LoadedCastle& castle, const std::vector<ValuePlace>& places, int index) {
    if (index < 0 || index >= static_cast<int>(places.size())) return noColumn;
    const ValuePlace& at = places[static_cast<size_t>(index)];
    return fieldColumn(lineText(castle, at.line), at.place);
}

// The start line with column and row swapped, when that names a room
// where the start as written names none.
std::string swappedStart(const LoadedCastle& castle) {
    const PlayerState& start = castle.data.start;
    if (isRoomCell(castle.data.map, start.column, start.row) ||
        !isRoomCell(castle.data.map, start.row, start.column))
        return "";
    const GameFileRecord& record = castle.record;
    if (record.startLine[0] != record.startLine[1]) return "";
    const std::string& text = lineText(castle, record.startLine[0]);
    std::vector<ValuePlace> places = valuePlaces(record);
    if (places.size() < static_cast<size_t>(mapValues + 2)) return "";
    int column = places[mapValues].place, row = places[mapValues + 1].place;
    return withField(withField(text, column, fieldOf(text, row)), row, fieldOf(text, column));
}

bool mapValuesShifted(const LoadedCastle& castle) {
    Shift shift = simulateReads(castle.record);
    return !shift.movedCells.empty() || shift.startMoved;
}

void checkMap(const LoadedCastle& castle, Findings& findings) {
    size_t before = findings.list.size();
    checkMapValues(castle, findings);
    std::vector<ValuePlace> places = valuePlaces(castle.record);
    for (size_t i = before; i < findings.list.size(); ++i) {
        Finding& f = findings.list[i];
        if (f.cell.valid())
            f.column = valueColumn(castle, places, f.cell.row * mapColumns + f.cell.column);
    }
    checkMapLayout(castle, findings);
}

namespace {

void checkStartValues(const LoadedCastle& castle, Findings& findings) {
    const GameFileRecord& record = castle.record;
    const PlayerState& start = castle.data.start;
    static const char* names[3] = {"start column", "start row", "start facing"};
    int inFile = std::clamp(record.valuesInFile - mapValues, 0, startValues);
    if (inFile < startValues)
        findings.atLine(lastLineOf(castle), Severity::Warning, "start-cut-short",
                        startCutShort(inFile));
    for (int i = 0; i < inFile; ++i) {
        const std::string& text = record.startText[i];
        if (integerFieldIsExact(text)) continue;
        int32_t value = i == 0 ? start.column : i == 1 ? start.row : start.facing;
        std::string shown =
            trimmedBlanks(text).empty()
                ? "is empty; the game reads it as "
                : quoted(text) +
                      " is not a whole number the game reads as written; it reads it as ";
        findings
            .atLine(record.startLine[i], Severity::Warning, "start-value-not-a-number",
                    std::string("the ") + names[i] + " " + shown + std::to_string(value))
            .cell = {i, -2};
    }

    bool inside =
        start.column >= 0 && start.column < mapColumns && start.row >= 0 && start.row < mapRows;
    if (start.column < 0 || start.column >= mapColumns) {
        findings.atLine(record.startLine[0], Severity::Error, "start-column-outside",
                        "the start column " + std::to_string(start.column) +
                            " lies outside the map (columns 0 to 5): the player starts "
                            "nowhere and sees no view picture");
    }
    if (start.row < 0 || start.row >= mapRows) {
        findings.atLine(record.startLine[1], Severity::Error, "start-row-outside",
                        "the start row " + std::to_string(start.row) +
                            " lies outside the map (rows 0 to 7): the player starts nowhere "
                            "and sees no view picture");
    }
    if (start.facing < north || start.facing > east) {
        findings.atLine(record.startLine[2], Severity::Error, "start-facing-invalid",
                        "the start facing " + std::to_string(start.facing) +
                            " is not 0 (north), 1 (west), 2 (south) or 3 (east): the player "
                            "can neither move nor turn and sees no view picture");
    }
    if (inside && castle.data.map.cells[start.row][start.column] == 0) {
        findings.atLine(record.startLine[0], Severity::Warning, "start-no-room",
                        "the start, " + cellName(start.column, start.row) +
                            ", is no room (its map value is 0): the first frame shows the "
                            "title picture under the map, and once the player steps out "
                            "there is no way back",
                        {start.column, start.row});
    }
}

}  // namespace

void checkStart(const LoadedCastle& castle, Findings& findings) {
    size_t before = findings.list.size();
    checkStartValues(castle, findings);
    std::vector<ValuePlace> places = valuePlaces(castle.record);
    std::string swapped = swappedStart(castle);
    for (size_t i = before; i < findings.list.size(); ++i) {
        Finding& f = findings.list[i];
        int index = f.code == "start-row-outside"      ? mapValues + 1
                    : f.code == "start-facing-invalid" ? mapValues + 2
                                                       : mapValues;
        // A start value's finding marks which value it is, for its column.
        if (f.code == "start-value-not-a-number") {
            index = mapValues + f.cell.column;
            f.cell = {};
        }
        if (f.code != "start-cut-short") f.column = valueColumn(castle, places, index);
        bool placeFault = f.code == "start-column-outside" || f.code == "start-row-outside" ||
                          f.code == "start-no-room";
        if (placeFault && !swapped.empty())
            f.help = "the column and the row look swapped; write the column first: " + swapped;
    }
}

}  // namespace drusk::check
