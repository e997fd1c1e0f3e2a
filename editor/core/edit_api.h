// The castle editor's core as the page calls it: C functions over the
// game's own loader, frame code and checker, compiled to WebAssembly as
// drusk-edit-core.mjs / drusk-edit-core.wasm (editor/build-core.sh).
//
// editor/build-core.sh prints the folder that holds the two files
// (build-web/edit/ by default); the game for "Play from here" is built in
// the same tree, as drusk.js and drusk.wasm in the folder above it, the
// files tools/web-castle packs. In the page:
//   import createDruskEditCore from "./drusk-edit-core.mjs";
//   const core = await createDruskEditCore();
// (in node, as tests/editor/edit_core.test.mjs does, hand it wasmBinary).
//
// The page writes the castle's files into the module's file system under
// /castle/ (game.txt, img/..., sfx/...) with FS.writeFile, then calls these
// functions with ccall or cwrap. Every function but edit_frame returns a
// pointer to NUL-terminated UTF-8 JSON text owned by the core, valid until
// the next call (read it at once with UTF8ToString). A failed call answers
// {"ok": false, "error": "..."} and edit_last_error() repeats the reason;
// so does one that ran out of memory, and the core is as it was before the
// call. Pass strings in memory from _malloc, not on the module's stack,
// which a long message overflows (editor/page/core.js does).
//
// Text from game.txt (keys, sounds, messages) is given as the characters
// the game draws for its bytes (code page 437; ASCII as it is); text sent
// back is turned into the code page 437 bytes of its letters, so what the
// page shows is what the player sees (see edit_typed_text).
//
// edit_load() reads /castle/game.txt the way the game does (a malformed
// file opens as the game reads it) and makes it the file later saves keep
// bytes of. Example, for a castle whose only event is line 11:
//   {"ok": true, "present": true,
//    "mapOrder": "map[row][column]: 8 rows north to south, 6 columns west to east",
//    "map": [[1,1,0,0,0,0], [0,1,0,0,0,0], ... 8 rows of 6],
//    "start": {"column": 0, "row": 0, "facing": 3},
//    "events": [{"from": 0, "row": 0, "column": 1, "facing": 3, "facingField": "e",
//                "key": "_", "keyField": "_", "keyShown": "any key", "fatal": false,
//                "sound": "chime", "text": "Welcome^Two lines",
//                "lines": [10, 11], "line": 11}],
//    "eventSlots": 51, "lineEnd": "CRLF", "headerLines": [1, 9]}
// map[row][column] holds the map values, row 0 the northernmost, column 0
// the westernmost; 0 is no room. facing: 0 north, 1 west, 2 south, 3 east.
// events are the records in slot order (at most 51): "from" is the
// record's slot in the loaded file, "lines" its first and last line there
// (the separator line before it included), "line" the line of its row
// field, which the checker's findings name. "key" is the key as the game
// keeps it (the % that makes an event fatal taken off, not trimmed or
// lower-cased), "keyField" and "facingField" the fields as the file writes
// them, "keyShown" a name for the key ("any key", "Up arrow", "\"k\""),
// "text" the whole message line ("^" starts a display line; the panel
// shows 9 lines of 79 characters whole).
// A message line longer than 64 KiB (keptMessageBytes) is given as the
// game keeps it, with "textCut": true and "textBytes" its whole length; its
// bytes stay as they are unless its text is changed.
// Without game.txt: "present": false, an empty map, no events; "reason"
// says why when a game.txt is there but cannot be opened. A game.txt over
// 16 MiB (editableFileBytes) answers {"ok": false, "error": "..."}, and
// saves are refused until a load succeeds.
//
// edit_save(model) takes a model of the same shape (only map, start and
// events with from, row, column, facing, key, fatal, sound and text are
// read; an added event has no "from", or -1; events are saved in the order
// given) and writes /castle/game.txt.
// Records whose fields are as loaded keep their bytes, the separator line
// of a changed record stays, a changed map or start value is rewritten in
// place, and new lines take the file's own line ends. The file is read back
// with the game's loader first; when that would not give the model, nothing
// is written and the answer says what differs. Answer:
//   {"ok": true, "unchanged": false, "bytes": 812,
//    "changedLines": [12, 13], "removedLines": [12]}
// changedLines are lines of the new file, removedLines of the loaded one.
// The comparison stays with the loaded file until edit_load is called
// again (after the page has stored the file, say). Every edit can be saved
// here at once: /castle is the page's working copy, and edit_check and
// edit_frame read it. A text longer than 64 KiB is refused, and a model
// far larger than any castle's (largestModelJson) before it is parsed.
//
// edit_save_to(model, path) writes the same file to `path` instead (its
// folder must exist), /castle/game.txt left as it is: for "Play from here",
// the castle as it stands in the editor with the start set to the cell the
// author chose, read back with FS.readFile for the game's own module.
//
// edit_check() answers exactly what `drusk-check --format=json` prints for
// /castle, paths relative to the castle:
//   {"findings": [{"file": "game.txt", "line": 11, "column": 7,
//                  "severity": "error", "code": "...", "text": "...",
//                  "help": "..."}], "errors": 1, "warnings": 0, "notes": 0}
// or {"ok": false, "error": "...", "help": "..."} when the castle cannot
// be checked at all (no game.txt).
//
// edit_frame(row, column, facing, slot) composes the frame the player sees
// standing at that cell and facing and pressing the key of event `slot`
// (its own key; for "_" a key that makes this slot the one that fires),
// message, minimap and the game-over picture of a fatal event included;
// slot -1 gives the view there with no key pressed, as after the title.
// At the slot's own cell an event the player can never see shows a dark
// frame saying why, as the checker's preview does. Returns a pointer to
// 640 * 480 * 4 bytes of red, green, blue, alpha (255) pixels, rows top
// first, as ImageData wants; null on failure (edit_last_error). Pictures
// are read again only when their file's size or time changed, so a frame
// after an edit of game.txt takes milliseconds.
//
// edit_convert_picture(in, out, bits) converts a PNG, JPEG or BMP file in
// the module's file system into a 640 by 480 BMP the game reads, 24 bits or
// 8 bits with a median-cut palette; a picture of another size is scaled to
// 640 by 480, stretched as the game shows every view, and transparent
// parts are laid on black: {"ok": true, "width": 800, "height": 600,
// "scaled": true, "bits": 8, "colours": 256} ("colours", the palette
// entries used, for 8 bits only) or {"ok": false, "error": "...",
// "reason": "..."} (the same words), the file at `out` then left as it was.
//
// edit_description(row, column, facing) a view's description as the game
// reads it, from img/R_C_F.txt beside the view's picture (UTF-8 or code
// page 437, lines joined into one paragraph):
//   {"ok": true, "name": "img/2_5_e.txt", "present": true, "unreadable": false,
//    "text": "The library...", "characters": 120, "cut": false, "longest": 400}
// "present" is false when the view has none; "cut" when the file goes on
// past what the game reads; "longest" the most characters worth hearing.
// The page saves a description as UTF-8 text with a line end.
//
// edit_typed_text(text) the letters of text typed in the form that code
// page 437 lacks, each with the nearest letters it has, closest first (none
// when nothing comes close); "at" is where it is first typed, in UTF-16
// units as the page counts, "count" how often:
//   {"ok": true, "lacking": [{"character": "\u0151", "code": "U+0151",
//    "at": 3, "count": 1, "nearest": ["\u00f6", "o"]}]}
// Every other letter is saved as its code page 437 byte, so what is typed
// is what the player sees; edit_save refuses a model holding a lacking
// letter in a key, sound or text, naming it, rather than draw another.
//
// edit_drawn_text(path) a file of the module's file system (another
// version of game.txt, say) as the game draws its bytes:
//   {"ok": true, "text": "..."}
//
// edit_last_error() the reason the last call failed, "" after a success.
#pragma once

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define DRUSK_EDIT_EXPORT EMSCRIPTEN_KEEPALIVE
#else
#define DRUSK_EDIT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

DRUSK_EDIT_EXPORT const char* edit_load(void);
DRUSK_EDIT_EXPORT const char* edit_save(const char* modelJson);
DRUSK_EDIT_EXPORT const char* edit_save_to(const char* modelJson, const char* path);
DRUSK_EDIT_EXPORT const char* edit_check(void);
DRUSK_EDIT_EXPORT const unsigned char* edit_frame(int row, int column, int facing, int slot);
DRUSK_EDIT_EXPORT const char* edit_convert_picture(const char* inPath, const char* outPath,
                                                   int bits);
DRUSK_EDIT_EXPORT const char* edit_description(int row, int column, int facing);
DRUSK_EDIT_EXPORT const char* edit_typed_text(const char* text);
DRUSK_EDIT_EXPORT const char* edit_drawn_text(const char* path);
DRUSK_EDIT_EXPORT const char* edit_last_error(void);

#ifdef __cplusplus
}
#endif
