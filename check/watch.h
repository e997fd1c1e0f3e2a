// Waiting for a save in the castle, for --watch. The operating system's
// file notifications live in watch_linux.cpp and watch_windows.cpp alone.
#pragma once

#include <memory>
#include <string>

namespace drusk::check {

struct CastleWatch;
struct CastleWatchDeleter {
    void operator()(CastleWatch* watch) const;
};
using OwnedCastleWatch = std::unique_ptr<CastleWatch, CastleWatchDeleter>;

// Watches game.txt, img/ and sfx/ of the castle and the castle itself (a
// folder made or renamed); null when the system cannot watch it.
OwnedCastleWatch watchCastle(const std::string& dir);

// Blocks until something in the castle changed, then waits for the burst
// of changes one save makes to settle. False when watching failed.
bool waitForChange(CastleWatch& watch);

}  // namespace drusk::check
