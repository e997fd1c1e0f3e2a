#include "game/game_data.h"

#include "textin/program.h"

namespace drusk {

Facing facingFromField(const std::string& field) {
    size_t first = field.find_first_not_of(' ');
    if (first == std::string::npos) return north;
    size_t last = field.find_last_not_of(' ');
    std::string letter = field.substr(first, last - first + 1);
    for (char& c : letter) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (letter == "n") return north;
    if (letter == "s") return south;
    if (letter == "w") return west;
    if (letter == "e") return east;
    return north;
}

void openGameFile(FieldReader& reader) {
    if (open(reader, assetRoot() + "/game.txt") != 0) {
        printLine("Can't locate game file!");
        endProgram(exitFatal);
    }
}

namespace {

struct EventLines {
    int64_t separator = 0;
    int64_t record = 0;
    int64_t message = 0;
    std::string facingText;
    // Lone CRs the separator and the message reads went past: each is a
    // line end to the line count, but not to the read.
    int64_t separatorCrs = 0;
    int64_t messageCrs = 0;
};

int64_t loneCrs(const std::string& read) {
    int64_t count = 0;
    for (char c : read)
        count += c == '\r';
    return count;
}

void readEvent(FieldReader& reader, GameEvent& event, EventLines& lines) {
    lines.separator = currentLine(reader);
    // The separator line before every record.
    lines.separatorCrs = loneCrs(readRestOfLine(reader));
    lines.record = currentLine(reader);
    event.row = readIntegerField(reader);
    event.column = readIntegerField(reader);
    lines.facingText = readStringField(reader);
    event.facing = facingFromField(lines.facingText);
    event.key = readStringField(reader);
    event.fatal = 0;
    if (!event.key.empty() && event.key.back() == '%') {
        event.key.pop_back();
        event.fatal = 1;
    }
    event.sound = readStringField(reader);
    lines.message = currentLine(reader);
    event.text = readRestOfLine(reader);
    lines.messageCrs = loneCrs(event.text);
}

void noteRunOnReads(const EventLines& lines, int slot, GameFileRecord& record) {
    if (lines.separatorCrs > 0)
        record.runOnReads.push_back(
            {slot, false, lines.separator, lines.separator + lines.separatorCrs});
    if (lines.messageCrs > 0)
        record.runOnReads.push_back({slot, true, lines.message, lines.message + lines.messageCrs});
}

// One integer field, noted in the record when there is one.
int32_t readNotedInteger(FieldReader& reader, GameFileRecord* record, int64_t* line,
                         std::string* text) {
    if (record && !atEndOfFile(reader)) ++record->valuesInFile;
    if (line) *line = currentLine(reader);
    std::string field = readIntegerFieldText(reader);
    int32_t value = integerFieldValue(field);
    if (text) *text = std::move(field);
    return value;
}

}  // namespace

void loadGameData(FieldReader& reader, GameData& data, RoomCellHandler handler, void* context,
                  GameFileRecord* record) {
    for (int row = 0; row < mapRows; ++row) {
        for (int column = 0; column < mapColumns; ++column) {
            int32_t value =
                readNotedInteger(reader, record, record ? &record->cellLine[row][column] : nullptr,
                                 record ? &record->cellText[row][column] : nullptr);
            data.map.cells[row][column] = value;
            if (value != 0 && handler) handler(column, row, context);
        }
    }
    int32_t* start[3] = {&data.start.column, &data.start.row, &data.start.facing};
    for (int i = 0; i < 3; ++i) {
        *start[i] = readNotedInteger(reader, record, record ? &record->startLine[i] : nullptr,
                                     record ? &record->startText[i] : nullptr);
    }

    // Records past the last slot would never be used, so reading stops there
    // unless a record wants to know where they are.
    EventLines lines;
    int slot = 0;
    for (; slot < eventSlots && !atEndOfFile(reader); ++slot) {
        readEvent(reader, data.events.slots[slot], lines);
        if (!record) continue;
        record->separatorLine[slot] = lines.separator;
        record->eventLine[slot] = lines.record;
        record->facingText[slot] = lines.facingText;
        noteRunOnReads(lines, slot, *record);
    }
    if (record) {
        record->storedRecords = slot;
        for (GameEvent surplus; !atEndOfFile(reader);) {
            readEvent(reader, surplus, lines);
            if (record->surplusRecords++ == 0) record->firstSurplusLine = lines.record;
        }
        record->endLine = currentLine(reader);
    }
    close(reader);
}

}  // namespace drusk
