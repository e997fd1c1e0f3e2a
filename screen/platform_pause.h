// The one way the game thread waits for time to pass.
#pragma once

#include <cstdint>

namespace drusk {

// Pauses the calling thread for ms milliseconds. On the desktop a plain
// sleep; in the browser the page only shows pictures and delivers keys while
// the program waits, so there the wait also presents the screen and takes
// the events that came in.
void platformPause(int32_t ms);

}  // namespace drusk
