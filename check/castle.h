// A castle read the way the game reads it: game.txt by the game's loader,
// every picture by the game's bitmap loader into images of the screen in
// memory. Unlike the game it goes on past a missing picture and keeps what
// it learned about each file.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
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
    std::vector<std::string> lines;  // game.txt, split at its line ends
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
};

// Needs the screen open (in memory). Fills `castle`, or says why the castle
// cannot be checked.
LoadFailure loadCastle(const std::string& dir, LoadedCastle& castle, bool keepViews = true);

// Loads one picture into a new 640 by 480 image and reports on it.
OwnedImage loadPicture(const std::string& dir, const std::string& name, PictureReport& report);

// The same into an existing 640 by 480 image, filled anew first.
void loadPictureInto(const std::string& dir, const std::string& name, Image* image,
                     PictureReport& report);

// game.txt's lines: at LF, CR LF and lone CR, as the reader counts them.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace drusk::check
