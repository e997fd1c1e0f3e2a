// A castle read the way the game reads it: game.txt by the game's loader,
// every picture by the game's bitmap loader into images of the screen in
// memory. Unlike the game it goes on past a missing picture and keeps what
// it learned about each file.
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/game_data.h"
#include "game/view_pictures.h"
#include "screen/bitmap.h"
#include "screen/image.h"

namespace drusk::check {

struct ImageDeleter {
    void operator()(Image* image) const { destroyImage(image); }
};
using OwnedImage = std::unique_ptr<Image, ImageDeleter>;

inline constexpr int32_t viewWidth = 640;
inline constexpr int32_t viewHeight = 480;

// What the game's loader made of one picture file.
struct PictureReport {
    std::string name;  // relative to the castle
    // The view it is, for view pictures; -1 for the others.
    int32_t column = -1;
    int32_t row = -1;
    Facing facing = north;
    bool exists = false;
    // There but not to be opened (no read permission): the reason.
    std::string openError;
    // What a file the loader calls no BMP is, by its first bytes ("PNG");
    // "" when it is nothing known.
    std::string realFormat;
    LoadResult result = CannotOpen;
    // Read from the file's header, for saying why; 0 when it has none.
    int32_t fileWidth = 0;
    int32_t fileHeight = 0;
    // Rows of the 640 by 480 image the loader wrote at least one pixel of.
    int32_t rowsWritten = 0;
    int32_t firstRowWritten = -1;
    int32_t lastRowWritten = -1;
    std::string why;  // for a refused or damaged file, in plain words
};

// Bytes of a line of game.txt kept for looking at it: more than any field
// but a message holds, and what a finding shows of the line.
inline constexpr size_t keptLineBytes = 4096;
// Lines that look like event records, beyond those the game read as
// records, noted for saying which records are lost; past this many the
// castle has more to mend than a list can help with.
inline constexpr size_t keptLostRecordLines = 256;

// game.txt as the checks look at it, read line by line with the field
// reader's own line rules: the lines the reader took values from, the
// lines that look like event records it did not read as records, and the
// count. A gigabyte of line ends costs no more than a short file.
struct SourceLines {
    int64_t count = 0;
    int64_t lastNonBlank = 0;             // 0 when every line is blank
    std::map<int64_t, std::string> kept;  // cut to keptLineBytes
    std::map<int64_t, int64_t> lengths;   // of the kept lines, whole
    // Every line after the start line that looks like an event record
    // (at most keptLostRecordLines of those the game did not read as one).
    std::set<int64_t> recordLike;
    int64_t lostRecordLikeCount = 0;  // all of them, also past the list
    std::string firstBytes;           // the first four bytes of the file, as stored
    int64_t byteSize = 0;
};

struct LoadedCastle {
    std::string dir;  // as given, without a trailing slash
    // The directory as the game running from it names it in messages:
    // absolute, links resolved, "" for the root, so that gameRoot + "/" +
    // name is the path it prints.
    std::string gameRoot;
    GameData data;
    GameFileRecord record;
    ViewImageTable views;  // images owned by `images`
    std::vector<OwnedImage> images;
    std::vector<PictureReport> viewReports;  // in the loader's order
    OwnedImage title;
    OwnedImage gameOver;
    PictureReport titleReport;
    PictureReport gameOverReport;
    SourceLines lines;
    // Whether the music plays, asked on a thread of its own while the rest
    // loads: the decoder's first set-up takes as long as many pictures.
    std::shared_future<bool> musicPlays;
    // Without a preview the views are not kept: each is read without
    // writing its pixels, and only a damaged one into one scratch image to
    // see how far it draws, which spares the memory of 192 pictures and the
    // time of converting them.
    bool keepViews = true;
    OwnedImage scratch;
};

inline constexpr const char* titleName = "img/titlecard.bmp";
inline constexpr const char* gameOverName = "img/gameover.bmp";
inline constexpr const char* musicName = "sfx/castletheme.mo3";

// Why a castle cannot be checked at all; empty when it was read.
struct LoadFailure {
    std::string reason;
    std::string help;  // the mend, when there is one
};

// Needs the screen open (in memory). Fills `castle`, or says why the castle
// cannot be checked.
LoadFailure loadCastle(const std::string& dir, LoadedCastle& castle, bool keepViews = true);

// Loads one picture into a new 640 by 480 image and reports on it.
OwnedImage loadPicture(const std::string& dir, const std::string& name, PictureReport& report);

// The same into an existing 640 by 480 image, filled anew first.
void loadPictureInto(const std::string& dir, const std::string& name, Image* image,
                     PictureReport& report);

// Why the loader refuses a file it writes nothing of, in the words the
// checker uses, from what its header reading said.
std::string bitmapRefusalReason(const BitmapFacts& facts);

// Why a file that is there cannot be opened ("Permission denied", or one
// of the two below when something else stands at its path); "" when there
// is no such file.
inline constexpr const char* notOpenedDirectory = "it is a directory";
inline constexpr const char* notOpenedNotPlain = "it is not a plain file";
std::string whyNotOpened(const std::string& path);

// A line of game.txt as kept, "" for one that was not kept.
const std::string& lineText(const LoadedCastle& castle, int64_t line);

// Row and column as numbers, a facing letter, then key, sound and text,
// fields parted by `separator`: a line written to be an event record,
// whatever the game makes of it.
bool looksLikeEventRecord(const std::string& line, char separator = ',');

// The field a facing letter stands in: n, w, s or e in any case.
bool facingFieldIsLetter(const std::string& field);

}  // namespace drusk::check
