// The game's icon: a lit gate tower against a dusk sky, drawn for one size
// at a time so that every edge falls on a pixel boundary at that size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace drusk::icon {

// A square picture of 0xAARRGGBB pixels, straight (not premultiplied)
// alpha, top row first.
struct IconPicture {
    int size = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * size + x]; }
};

// The design is laid out on a 16 by 16 grid; a grid coordinate lands on the
// pixel edge snapToPixel gives for that size.
inline constexpr int designGrid = 16;
int snapToPixel(double gridCoordinate, int size);

// Sizes below 8 are drawn as 8.
IconPicture drawIcon(int size);

// Launchers that cut icons to their own shape (a circle, a squircle) keep
// only a circle whose radius is this share of the size; what lies outside
// it may be cut away.
inline constexpr double maskSafeRadius = 0.4;

// The icon for such launchers: square and opaque to its edges, the drawing
// shrunk so that the tower and the moon lie within the safe circle, the
// sky and the ground carried on to the edges. Sizes below 8 are drawn as 8.
IconPicture drawMaskableIcon(int size);

// The icon as RGBA bytes, the order PNG files and most libraries take.
std::vector<uint8_t> rgbaBytes(const IconPicture& icon);

}  // namespace drusk::icon
