// What hangs on or is built into each wall of the sample castle: the
// pictures draw it, and the views' descriptions name it.
#pragma once

#include <cstdint>

#include "tools/castle/castle_plan.h"

namespace drusk::castle {

enum class Feature {
    Plain,
    Torch,
    Banner,
    Shelves,
    Lectern,
    Door,
    Gate,
    Portcullis,
    Niche,
    Cracks
};

// Direction steps for the facings 0 north, 1 west, 2 south, 3 east.
inline constexpr int stepColumn[4] = {0, -1, 0, 1};
inline constexpr int stepRow[4] = {-1, 0, 1, 0};

// A well-mixed number for a few small ones: the castle's "random" choices
// are the same on every run.
uint32_t hash(int a, int b, int c = 0, int d = 0);

// The feature on the wall of room (c, r) that faces dir; only walls with no
// room behind them are drawn, so only those are asked about.
Feature wallFeature(const CastlePlan& plan, int c, int r, int dir);

}  // namespace drusk::castle
