// The prebuilt web assets the packages ship (packaging/web/web-assets.sh
// assembles them): web/editor/ for the castle editor's page and core,
// web/game/ for the browser game and everything a castle's page is made
// from.
#pragma once

#include <string>

namespace drusk::publish {

inline constexpr char gameAssetsFolder[] = "game";

// The web assets folder: `given` when not empty (--web), else the folder
// `web` beside the program, else share/games/drusk/web beside the folder
// of programs (the Debian package's /usr/games and
// /usr/share/games/drusk/web). False with `why` set when none holds the
// game's assets.
bool findWebAssets(const std::string& given, std::string& webDir, std::string& why);

}  // namespace drusk::publish
