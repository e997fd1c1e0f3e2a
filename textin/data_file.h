// Opening the game's data files for reading. Every loader opens its file
// here, so that what is not a plain file can never stall or flood it.
#pragma once

#include <string>

namespace drusk {

inline constexpr int noDataFile = -1;

// A descriptor open for blocking reads of the regular file at path, or
// noDataFile when there is none there. A FIFO, a device, a socket or a
// directory reads as no file: opening any of them is never waited on, and
// none of them has an end a reader could count on.
int openDataFile(const std::string& path);

}  // namespace drusk
