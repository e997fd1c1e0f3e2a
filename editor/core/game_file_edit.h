// game.txt as the castle editor sees it: what the game reads from it, where
// each part stands in the file, and the file written back so that every
// byte of what the author did not change stays as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/game_data.h"

namespace drusk::edit {

inline constexpr int noRecord = -1;

// The largest game.txt the editor opens: it keeps the file's bytes, a copy
// being written and one read back, so a file far past what any castle
// needs (the game reads 51 records, fields of at most 4096 bytes) is
// refused by its size before any of it is read.
inline constexpr int64_t editableFileBytes = int64_t{16} << 20;
// Of a message line up to this long the editor shows and keeps the whole;
// a longer one is shown as the game keeps it (what the screen can show),
// and its bytes stay as they are unless its text is edited.
inline constexpr int64_t keptMessageBytes = int64_t{64} << 10;

// First and last line (counted from 1, as the checker counts them) of a
// part of the file; 0 and 0 for a part the file does not hold.
struct LineRange {
    int64_t first = 0;
    int64_t last = 0;
};

// One event as the game reads it, with the whole message line: the game
// keeps of a message only what the screen can show, an editor keeps all.
struct EventModel {
    int32_t row = 0;
    int32_t column = 0;
    Facing facing = north;
    std::string key;  // without the % that makes it fatal
    bool fatal = false;
    std::string sound;
    std::string text;
    // The message line is longer than keptMessageBytes: `text` is what the
    // game keeps of it, `textBytes` its whole length.
    bool textCut = false;
    int64_t textBytes = 0;
    // The record of the loaded file this event was read from (its slot
    // then), or noRecord for an event the author added.
    int32_t from = noRecord;
};

struct CastleModel {
    bool present = false;  // false: no game.txt, a new castle
    RoomMap map;
    PlayerState start;
    std::vector<EventModel> events;  // in slot order, at most eventSlots
};

struct LoadedGameFile {
    std::string path;
    std::string bytes;
    CastleModel model;
    // Why a game.txt that is there cannot be read; "" otherwise.
    std::string openError;
    // Why a game.txt that could be read is not opened for editing (its
    // size); "" otherwise. Nothing of it is kept, and nothing is saved
    // over it.
    std::string refusal;
    std::string lineEnd = "\r\n";           // the file's own, CR LF for a new file
    std::string fieldSeparator = ",";       // "," or ", ", as the records have it
    std::string separatorLine = "'";        // written before an added record
    LineRange headerLines;                  // the map and the start
    std::vector<LineRange> eventLines;      // of each record, separator line included
    std::vector<int64_t> recordLines;       // of each record's row field, as findings name it
    std::vector<std::string> facingFields;  // each record's facing field as read
    int32_t valuesInFile = 0;               // of the 51 map and start values
    int64_t cellByte[mapRows][mapColumns] = {};
    std::string cellText[mapRows][mapColumns];
    int64_t startByte[3] = {};
    std::string startText[3];
    int64_t headerEnd = 0;
    struct RecordBytes {
        int64_t separator = 0;
        int64_t body = 0;
        int64_t message = 0;
        int64_t end = 0;
    };
    std::vector<RecordBytes> recordBytes;
};

// Reads `path` with the game's own loader; a missing file is a new castle.
LoadedGameFile readGameFile(const std::string& path);

struct ComposedFile {
    std::string error;  // "" when `bytes` is the file
    std::string bytes;
    std::vector<int64_t> changedLines;  // lines of the new file not in the old
    std::vector<int64_t> removedLines;  // lines of the old file not in the new
};

// The file for `model`, made from `base` by replacing only what differs;
// checked by reading it back with the game's loader, which must give the
// model again. Writes nothing.
ComposedFile composeGameFile(const LoadedGameFile& base, const CastleModel& model);

// The first difference between two models in plain words; "" when the game
// sees them alike (the records they came from do not count).
std::string modelDifference(const CastleModel& a, const CastleModel& b);

// The line numbers of `after` that are not in `before`, and those of
// `before` that are not in `after`, lines ended by LF.
void changedLines(const std::string& before, const std::string& after, std::vector<int64_t>& added,
                  std::vector<int64_t>& removed);

// Writes the whole file beside `path` and renames it into place, so that a
// write that fails leaves the file as it was. False with errno set then.
bool replaceFile(const std::string& path, const std::string& bytes);

}  // namespace drusk::edit
