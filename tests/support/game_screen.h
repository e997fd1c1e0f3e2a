// The game's own screen, held in memory: tests, benchmarks and fuzz targets
// draw into the same 640 by 480 pages, depth and drawing modes as the game.
#pragma once

#include "screen/screen.h"

namespace drusk {

inline StatusCode openGameMemoryScreen() {
    return openMemoryScreen(gameScreenWidth, gameScreenHeight, screenDepth, gameScreenPages,
                            fullScreen | alphaPrimitives);
}

}  // namespace drusk
