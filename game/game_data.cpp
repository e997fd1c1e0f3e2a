#include "game/game_data.h"

#include <cstring>
#include <string>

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

namespace {

// For a player who sees the message in a box: where the game looked, and
// why it failed there, or the usual cause, a program taken out of its zip
// without its castle.
std::string gameFileHelp(const std::string& path, int openError) {
    if (openError != 0)
        return "The game could not open " + path + " (" + std::strerror(openError) + ").";
    return "The game looked for " + path +
           ", beside the program. Unzip the whole folder, not the program alone: game.txt, "
           "img and sfx belong beside it.";
}

}  // namespace

void openGameFile(FieldReader& reader) {
    std::string path = assetRoot() + "/game.txt";
    int openError = 0;
    if (open(reader, path, &openError) != 0) {
        printLine("Can't locate game file!", gameFileHelp(path, openError));
        // The file may well be there: the terminal is told why it failed.
        if (openError != 0)
            writeErrorLine("drusk: cannot open " + path + " (" + std::strerror(openError) + ")");
        endProgram(exitFatal);
    }
}

namespace {

struct EventLines {
    int64_t separator = 0;
    int64_t separatorByte = 0;
    int64_t recordByte = 0;
    int64_t messageByte = 0;
    int64_t record = 0;
    int64_t message = 0;
    std::string facingText;
    // Lone CRs the separator and the message reads went past: each is a
    // line end to the line count, but not to the read.
    int64_t separatorCrs = 0;
    int64_t messageCrs = 0;
};

void readEvent(FieldReader& reader, GameEvent& event, EventLines& lines, const LineCap& messageCap,
               LineTally& messageTally) {
    lines.separator = currentLine(reader);
    lines.separatorByte = currentOffset(reader);
    // The separator line before every record: only its line ends count.
    LineTally separator;
    readRestOfLine(reader, keepNothing, &separator);
    lines.separatorCrs = separator.carriageReturns;
    lines.record = currentLine(reader);
    lines.recordByte = currentOffset(reader);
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
    lines.messageByte = currentOffset(reader);
    event.text = readRestOfLine(reader, messageCap, &messageTally);
    lines.messageCrs = messageTally.carriageReturns;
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
                         std::string* text, int64_t* byte) {
    if (record && !atEndOfFile(reader)) ++record->valuesInFile;
    if (line) *line = currentLine(reader);
    if (byte) *byte = currentOffset(reader);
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
                                 record ? &record->cellText[row][column] : nullptr,
                                 record ? &record->cellByte[row][column] : nullptr);
            data.map.cells[row][column] = value;
            if (value != 0 && handler) handler(column, row, context);
        }
    }
    int32_t* start[3] = {&data.start.column, &data.start.row, &data.start.facing};
    for (int i = 0; i < 3; ++i) {
        *start[i] = readNotedInteger(reader, record, record ? &record->startLine[i] : nullptr,
                                     record ? &record->startText[i] : nullptr,
                                     record ? &record->startByte[i] : nullptr);
    }

    // Records past the last slot would never be used, so reading stops there
    // unless a record wants to know where they are.
    EventLines lines;
    int slot = 0;
    for (; slot < eventSlots && !atEndOfFile(reader); ++slot) {
        LineTally messageTally;
        readEvent(reader, data.events.slots[slot], lines,
                  record ? record->messageCap : visibleMessage, messageTally);
        if (!record) continue;
        record->separatorLine[slot] = lines.separator;
        record->eventLine[slot] = lines.record;
        record->facingText[slot] = lines.facingText;
        record->separatorByte[slot] = lines.separatorByte;
        record->eventByte[slot] = lines.recordByte;
        record->messageByte[slot] = lines.messageByte;
        record->recordEndByte[slot] = currentOffset(reader);
        record->messageTally[slot] = messageTally;
        noteRunOnReads(lines, slot, *record);
    }
    if (record) {
        record->storedRecords = slot;
        for (GameEvent surplus; !atEndOfFile(reader);) {
            LineTally surplusTally;
            readEvent(reader, surplus, lines, keepNothing, surplusTally);
            if (record->surplusRecords++ == 0) record->firstSurplusLine = lines.record;
        }
        record->endLine = currentLine(reader);
    }
    close(reader);
}

}  // namespace drusk
