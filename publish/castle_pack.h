// A castle laid out for the page: every file the game reads under castle/,
// gzipped where that makes it smaller, and castle/manifest.json, which
// names them in the order the page fetches them.
//
// The page fetches the game file, the title, the game-over picture and the
// sounds first (the game reads them before the title shows or at any
// event), then the views (each description before its picture) in the
// order a player can reach them: the start room's, then the rooms by
// walking distance over the map. The order is all the map is read for
// here; a game file this reading does not follow still plays, its views
// only come in the folder's order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drusk::publish {

// Hosts for game pages take files up to this size.
inline constexpr uint64_t largestHostedFile = 25 * 1024 * 1024;
// The largest castle file packed at all: more is no castle's, and the
// author hears so before any time goes into it.
inline constexpr uint64_t largestPackedInput = (uint64_t{1} << 31) - 1;
// A file gzip saves less than this share of is sent as it is: the page
// would spend the time on nothing.
inline constexpr double smallestSaving = 0.03;

// The castle's files by name ("game.txt", "img/...", "sfx/..."), as the
// folder holds them: game.txt, then img/ and sfx/ walked in name order.
// Hidden files are a build's or an editor's, not the castle's; links are
// not followed. False with `why` set when a folder cannot be read.
bool castleFileNames(const std::string& castleDir, std::vector<std::string>& names,
                     std::string& why);

// The views of the rooms as a player can reach them, from game.txt's
// bytes: the start room's (its start facing first), then the rooms by
// walking distance; each description just before its picture. Empty when
// the map cannot be read.
std::vector<std::string> viewOrder(std::string_view gameText);

// The names in the order the page fetches them; `firstCount` tells how
// many it needs before the title.
std::vector<std::string> fetchOrder(const std::vector<std::string>& names,
                                    std::string_view gameText, size_t& firstCount);

// Where the pixel rows of an uncompressed true-colour BMP lie.
struct PixelRows {
    uint64_t from = 0;
    uint64_t to = 0;
    uint64_t stride = 0;
    uint32_t pixelBytes = 0;
};
std::optional<PixelRows> pixelRows(std::string_view bytes);

// Rows sent as differences: each byte from `from + distance` on less the
// one `distance` before it, for each distance in turn; the page adds them
// back in the reverse order.
struct RowDeltas {
    uint64_t from = 0;
    uint64_t to = 0;
    std::vector<uint64_t> distances;
};
void subtractDeltas(std::string& bytes, const RowDeltas& deltas);
void addDeltas(std::string& bytes, const RowDeltas& deltas);

// A castle file as the page fetches it.
struct PackedFile {
    std::string name;
    std::string href;
    uint64_t size = 0;   // the file's own bytes
    uint64_t bytes = 0;  // what travels
    bool gzip = false;
    std::optional<RowDeltas> deltas;
    bool first = false;
    std::string body;
};

// Packs a file's bytes: its rows as differences where that gzips smaller
// (true-colour pictures), gzipped where that saves enough. False with
// `why` set when the packing does not give the bytes back.
bool packFile(const std::string& name, std::string_view data, PackedFile& packed, std::string& why);

// Whether the body is what the page turns into the data again.
bool unpacksTo(const PackedFile& packed, std::string_view data);

// The program files the page fetches beside the castle, as they travel.
struct ProgramFile {
    std::string href;
    uint64_t bytes = 0;
};

// castle/manifest.json, as the page reads it.
std::string manifestJson(const std::vector<PackedFile>& files,
                         const std::vector<ProgramFile>& program);

// Packs every castle file into OUT_DIR/castle/ and writes the manifest,
// using `threads` threads. False with `why` set (naming the file, as the
// author names it) when a file cannot be packed or written.
bool packCastle(const std::string& castleDir, const std::string& outDir,
                const std::vector<ProgramFile>& program, unsigned threads, std::string& why);

}  // namespace drusk::publish
