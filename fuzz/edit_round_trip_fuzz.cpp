// Feeds arbitrary bytes to the castle editor as game.txt and holds its save
// to what it promises an author: the model saved unedited gives the same
// bytes, an edited message keeps every byte outside its record, and an
// edited map value keeps every byte after the map. The first byte picks
// the record and the value; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/core/game_file_edit.h"
#include "fuzz/memory_file.h"

namespace {

constexpr const char* editedText = "Edited^by the fuzzer";
constexpr char lineFeed = '\n';
constexpr char carriageReturn = '\r';
constexpr char ctrlZ = 0x1A;

bool endsWith(const std::string& bytes, const std::string& tail) {
    return bytes.size() >= tail.size() &&
           bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0;
}

void require(bool holds) {
    if (!holds) __builtin_trap();
}

void unedited(const drusk::edit::LoadedGameFile& base) {
    drusk::edit::ComposedFile same = drusk::edit::composeGameFile(base, base.model);
    require(same.error.empty() && same.bytes == base.bytes);
    require(same.changedLines.empty() && same.removedLines.empty());
}

void textEdited(const drusk::edit::LoadedGameFile& base, unsigned pick) {
    if (base.model.events.empty()) return;
    size_t slot = pick % base.model.events.size();
    drusk::edit::CastleModel model = base.model;
    model.events[slot].text = editedText;
    drusk::edit::ComposedFile edited = drusk::edit::composeGameFile(base, model);
    // A record the editor cannot write again (a key it cannot quote) is
    // refused, which is its right; a written one must keep the rest.
    if (!edited.error.empty()) return;
    const drusk::edit::LoadedGameFile::RecordBytes& r = base.recordBytes[slot];
    const size_t before = static_cast<size_t>(r.separator);
    require(edited.bytes.compare(0, before, base.bytes, 0, before) == 0);
    require(endsWith(edited.bytes, base.bytes.substr(static_cast<size_t>(r.end))));
}

bool isBlank(char b) {
    return b == ' ' || b == '\t';
}

// Where the last map value's text ends when the editor can rewrite it in
// place: the bytes there are the value's text and nothing else.
size_t valueEndInPlace(const drusk::edit::LoadedGameFile& base, int row, int column) {
    const std::string& bytes = base.bytes;
    const std::string& text = base.cellText[row][column];
    size_t at = static_cast<size_t>(base.cellByte[row][column]);
    while (at < bytes.size() && isBlank(bytes[at]))
        ++at;
    if (text.find('"') != std::string::npos || bytes.compare(at, text.size(), text) != 0)
        return std::string::npos;
    size_t after = at + text.size();
    if (after < bytes.size()) {
        char next = bytes[after];
        if (next != ',' && !isBlank(next) && next != lineFeed && next != carriageReturn &&
            next != ctrlZ)
            return std::string::npos;
    }
    return after;
}

void mapEdited(const drusk::edit::LoadedGameFile& base) {
    const int row = drusk::mapRows - 1;
    const int column = drusk::mapColumns - 1;
    drusk::edit::CastleModel model = base.model;
    int32_t& cell = model.map.cells[row][column];
    cell = cell == 0 ? 1 : 0;
    drusk::edit::ComposedFile edited = drusk::edit::composeGameFile(base, model);
    require(edited.error.empty());
    // The records and what follows them stay, whether the map's lines are
    // written anew or not.
    require(endsWith(edited.bytes, base.bytes.substr(static_cast<size_t>(base.headerEnd))));
    const bool inFile = base.valuesInFile == drusk::mapRows * drusk::mapColumns + 3;
    const size_t after = inFile ? valueEndInPlace(base, row, column) : std::string::npos;
    if (after != std::string::npos) require(endsWith(edited.bytes, base.bytes.substr(after)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string path = drusk::fuzzing::memoryFile(data + 1, size - 1);
    drusk::edit::LoadedGameFile base = drusk::edit::readGameFile(path);
    if (!base.refusal.empty() || !base.model.present) return 0;
    unedited(base);
    textEdited(base, data[0]);
    mapEdited(base);
    return 0;
}
