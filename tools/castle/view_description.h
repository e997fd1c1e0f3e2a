// The words for a view of the sample castle, written beside its picture
// for players who hear the game rather than see it: what the picture
// draws, from the same plan and the same wall features.
#pragma once

#include <string>

#include "tools/castle/castle_plan.h"

namespace drusk::castle {

// One paragraph of plain ASCII text for the view from the room at
// (column, row) facing 0 north, 1 west, 2 south or 3 east.
std::string describeView(const CastlePlan& plan, int column, int row, int facing);

}  // namespace drusk::castle
