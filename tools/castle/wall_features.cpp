/*
 * Picks what each outer wall of the sample castle shows: a gate or portcullis at fixed spots,
 * otherwise a feature chosen by the room's area and varied per wall by hashing its column, row and
 * facing.
 */
#include "tools/castle/wall_features.h"

namespace drusk::castle {

uint32_t hash(int a, int b, int c, int d) {
    uint32_t h = 2166136261u;
    // Each value is folded in, then shifted and multiplied again, so neighbouring small inputs end
    // far apart.
    for (int v : {a, b, c, d}) {
        h ^= static_cast<uint32_t>(v);
        h *= 16777619u;
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
    }
    return h;
}

Feature wallFeature(const CastlePlan& plan, int c, int r, int dir) {
    // Non-room cells become Area::None, which ends at Plain unless the gate test matches.
    Area a = isRoom(plan, c, r) ? plan.cells[r][c] : Area::None;
    uint32_t h = hash(c, r, dir, 7);
    bool outerNorth = dir == 0 && c == plan.gateColumn && r == plan.gateRow;
    if (outerNorth) return Feature::Gate;
    if (a == Area::Entrance && dir == 2 && r == plan.startRow) return Feature::Portcullis;
    switch (a) {
        case Area::Library:
            if (c == 5 && r == 2 && dir == 3) return Feature::Lectern;
            return Feature::Shelves;
        case Area::Hall:
            return h % 3 == 0 ? Feature::Torch : Feature::Banner;
        case Area::Crypt:
            return h % 2 ? Feature::Niche : Feature::Plain;
        case Area::Passage:
            return Feature::Cracks;
        case Area::Corridor:
            // Door is tested first; of the hashes left, those with h % 5 of 0 or 1 get a torch.
            if (h % 7 == 0) return Feature::Door;
            return h % 5 < 2 ? Feature::Torch : Feature::Plain;
        case Area::Entrance:
            return h % 2 ? Feature::Torch : Feature::Plain;
        case Area::Gate:
            return Feature::Torch;
        default:
            return Feature::Plain;
    }
}

}  // namespace drusk::castle
