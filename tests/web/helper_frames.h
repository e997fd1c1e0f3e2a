// The desktop program's frames, composed without a window, and the files
// they are written to: 640 by 480 pixels of red, green, blue and alpha
// bytes each, as a canvas reads back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drusk {

// A frame as 0x00RRGGBB pixels, rows top to bottom: as the screen shows
// it and as the window's read-back gives it.
using Frame = std::vector<uint32_t>;

// Where the frames are written, as NAME.rgba.
extern std::string framesDir;
// The frames composeFrames composed, in order: the title, then one after
// each key.
extern std::vector<Frame> composedFrames;

void writeFrame(const std::string& name, const Frame& pixels);

// The title as 0, then the frame after each key as 1, 2, ...; keys are up,
// down, left, right or one character.
int composeFrames(const std::vector<std::string>& keys);
// The frame of a player standing in the cell with the facing who presses
// the key, as "frame".
int composeFrameAt(int32_t column, int32_t row, int32_t facing, const std::string& key);
// A fatal message on a fresh screen, as "final".
int composeMessage(const std::string& text);

}  // namespace drusk
