// Castles on disk for tests and benchmarks: game.txt as given, flat view
// pictures for its rooms, the title and game-over pictures, sounds, music.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/game_data.h"

namespace drusk::testing {

inline constexpr uint32_t flatTitleColour = 0x00336699;
inline constexpr uint32_t flatGameOverColour = 0x00FF00FF;  // all mask: the overlay shows nothing

// Every view picture one flat colour, different for each room and facing.
uint32_t viewColour(int column, int row, Facing facing);

// A 640 by 480 24-bit picture of one colour (0x00RRGGBB).
bool writeFlatPicture(const std::string& path, uint32_t colour);

// game.txt's map and start for a castle whose first `rooms` cells in
// reading order are rooms, starting at (0, 0) facing east; LF line ends.
std::string roomsCastleText(int rooms);

// Writes game.txt and, for every room the game's loader finds in it, the
// four flat view pictures, then the title and the game-over picture;
// `pictures` gets every picture's path in the order start-up reads them.
// False when a file cannot be written.
bool writeCastle(const std::string& root, const std::string& gameText,
                 std::vector<std::string>* pictures = nullptr);

// The 640 by 480 pixels (0xAARRGGBB, rows top to bottom) of the picture a
// castle holds under `name`, as viewPictureName gives it or
// "img/titlecard.bmp", "img/gameover.bmp"; asked in the order start-up
// reads the pictures.
using CastlePainter = std::function<std::vector<uint32_t>(const std::string& name)>;

// As above, with the pictures `paint` gives, written as 24-bit files.
bool writeCastle(const std::string& root, const std::string& gameText, const CastlePainter& paint,
                 std::vector<std::string>* pictures = nullptr);

// Writes a description beside every view picture in root's img/, as a
// castle made for players who hear the game has; false when one cannot be
// written.
bool writeViewDescriptions(const std::string& root);

}  // namespace drusk::testing
