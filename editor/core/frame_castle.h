// The castle the editor's frames are drawn from, kept from one frame to the
// next: game.txt is read again for every frame (it is small and the author
// types into it), but a picture only when its file changed, so a frame
// follows an edit in milliseconds instead of the time 192 pictures take.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "check/castle.h"
#include "check/findings.h"

namespace drusk::edit {

struct CachedPicture {
    std::string stamp;  // size and time of the file it was read from; "" for none
    check::OwnedImage image;
};

struct FrameCastle {
    // Views point into `pictures`; the game-over picture is the castle's own.
    check::LoadedCastle castle;
    std::map<std::string, CachedPicture> pictures;
    std::string gameTextStamp;
    std::string gameOverStamp;
    bool gameOverRead = false;
    // Counts the changes seen, so that findings are worked out again only
    // after one.
    uint64_t generation = 0;
    uint64_t findingsGeneration = 0;
    std::unique_ptr<check::Findings> findings;
};

// Brings the castle up to date with the files in `dir`; false, with the
// reason, when there is no game.txt to read.
bool refreshFrameCastle(FrameCastle& frames, const std::string& dir, std::string& error);

// The checker's findings for the castle as last refreshed.
const check::Findings& frameFindings(FrameCastle& frames, const std::string& dir);

}  // namespace drusk::edit
