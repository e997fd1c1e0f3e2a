// The files the tests play: the browser test's castle, a looping module
// with a Vorbis sample, and castles of many rooms.
#pragma once

#include <string>

namespace drusk {

// Three rooms in an L; every picture a pattern no two places share.
int writeCastle(const std::string& dir);
// One second of a 440 Hz tone as the only sample of a looping module.
int writeVorbisMusic(const std::string& path);
// A castle of flat pictures whose first `rooms` cells are rooms.
int writeRoomsCastle(const std::string& dir, int rooms);

}  // namespace drusk
