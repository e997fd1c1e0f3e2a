// The castle editor's core: plain C++ over the game's loader, frame code and
// checker, each call answering in JSON text. edit_api.h puts a C face on it
// for the page and says what each answer holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editor/core/game_file_edit.h"

namespace drusk::edit {

inline constexpr int32_t frameWidth = 640;
inline constexpr int32_t frameHeight = 480;
inline constexpr int32_t rgbaBytes = 4;
inline constexpr int plainView = -1;

struct FrameCastle;

struct EditSession {
    explicit EditSession(std::string dir);
    ~EditSession();
    std::string castleDir;  // without a trailing slash
    LoadedGameFile loaded;  // the file edit_save compares with
    std::string lastError;
    std::vector<uint8_t> frame;           // frameWidth * frameHeight RGBA bytes
    std::unique_ptr<FrameCastle> frames;  // what the frames are drawn from
    // The screen in memory the frames and the checker draw on, closed with
    // the session when it opened it.
    bool screenOpened = false;
};

// The largest model a save reads: every event's text as long as the editor
// keeps, its key and sound as long as the game reads, each byte written as
// a JSON escape, and room for the rest. A longer one is refused by its
// size before it is parsed, which would take several times as much.
inline constexpr size_t jsonBytesPerByte = 6;  // \u00XX
inline constexpr size_t modelOverheadBytes = size_t{1} << 20;
inline constexpr size_t largestModelJson =
    eventSlots * (keptMessageBytes + 2 * stringFieldLimit) * jsonBytesPerByte + modelOverheadBytes;

// Said of a call that ran out of memory: it changed nothing.
inline constexpr const char* outOfMemoryReason =
    "the editor ran out of memory for this; nothing was changed";

// {"ok": false, "error": reason}, the reason kept as the session's last.
std::string failureJson(EditSession& session, const std::string& reason);

// The castle's game.txt as the game reads it, made the file later saves
// compare with.
std::string loadCastleJson(EditSession& session);

// Writes game.txt for the model (the shape loadCastleJson gives), keeping
// every byte of what did not change.
std::string saveCastleJson(EditSession& session, std::string_view modelJson);

// The same file written to `path` instead, game.txt left as it is: the
// castle as it stands in the editor with another start, say.
std::string saveCastleJsonTo(EditSession& session, std::string_view modelJson,
                             const std::string& path);

// The checker's findings, as drusk-check --format=json prints them.
std::string checkCastleJson(EditSession& session);

// A view's description as the game reads it (img/R_C_F.txt):
//   {"ok": true, "name": "img/2_5_e.txt", "present": true, "unreadable": false,
//    "text": "...", "characters": 120, "cut": false, "longest": 400}
std::string descriptionJson(EditSession& session, int32_t row, int32_t column, int32_t facing);

// The frame at a cell and facing when the slot's key is pressed, or the
// plain view for plainView; null when it cannot be composed (lastError).
const uint8_t* composeFrameRgba(EditSession& session, int32_t row, int32_t column, int32_t facing,
                                int32_t slot);

// Lets go of what the frames are drawn from, to be read afresh by the next
// frame: after a frame that failed part way, say.
void forgetFrames(EditSession& session);

// Bytes of game.txt as JSON text and back: each byte the character the
// game draws for it (code page 437), typed characters their code page 437
// bytes (a letter the code page lacks a '?', which a save refuses).
std::string jsonText(const std::string& bytes);
std::string fileBytes(const std::string& text);

// The letters of typed text that code page 437 lacks, with the nearest
// ones it has:
//   {"ok": true, "lacking": [{"character": "\u0151", "code": "U+0151",
//    "at": 3, "count": 1, "nearest": ["\u00f6", "o"]}]}
std::string typedTextJson(EditSession& session, std::string_view text);

// A file of game.txt's kind as the game draws its bytes, for showing it:
//   {"ok": true, "text": "..."}
std::string drawnTextJson(EditSession& session, const std::string& path);

// What the page shows for a key: "any key", "Up arrow", "a"...
std::string keyShown(const std::string& key);

}  // namespace drusk::edit
