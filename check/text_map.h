// The castle at a glance in the terminal, for --map.
#pragma once

#include <string>

#include "check/castle.h"

namespace drusk::check {

// The 6 by 8 grid, one cell four characters wide: rooms, the start and its
// facing, how many event slots each cell holds, rooms out of reach; a
// legend below.
std::string castleMapText(const LoadedCastle& castle);

}  // namespace drusk::check
