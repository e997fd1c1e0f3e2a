// The browser back end: the screen shown on the page's canvas through SDL's
// browser support. The page gets control only while the program waits, so
// the waits are where the picture is shown and keys are taken.
#pragma once

#include "screen/screen_backend.h"

namespace drusk {

extern const ScreenBackend browserScreenBackend;

// The element the picture is fitted into: the whole page, or the whole
// display in full-page mode.
inline constexpr const char* browserStageElement = "#stage";

}  // namespace drusk
