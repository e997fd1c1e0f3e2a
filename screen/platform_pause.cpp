/*
 * Desktop form of platformPause: a plain sleep of the calling thread for ms milliseconds.
 */
#include "screen/platform_pause.h"

#include <chrono>
#include <thread>

namespace drusk {

void platformPause(int32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace drusk
