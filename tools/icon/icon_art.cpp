#include "tools/icon/icon_art.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace drusk::icon {

namespace {

constexpr int smallestSize = 8;
// Below this size there is no room for frames, slits or stars: each would
// be a smudge of one or two pixels.
constexpr int detailedSize = 32;
constexpr int masonrySize = 48;
// Samples per pixel along each axis where a curve crosses a pixel.
constexpr int curveSamples = 4;
// The moon's far edge, the farthest from the middle of anything drawn, is
// 8.2 grid steps of 16 from it: at three quarters of the size the drawing
// keeps it within the safe circle (0.4 of the size) with a little room.
constexpr double maskableDrawingShare = 0.75;

constexpr uint32_t skyTop = 0xFF1C2350;
constexpr uint32_t skyHorizon = 0xFF5A3D6E;
constexpr uint32_t ground = 0xFF2B2733;
constexpr uint32_t stone = 0xFFA3A8B3;
constexpr uint32_t stoneLit = 0xFFC6CBD4;
constexpr uint32_t stoneShadow = 0xFF7B808C;
constexpr uint32_t mortar = 0xFF868B97;
constexpr uint32_t doorFrame = 0xFF545864;
constexpr uint32_t glowCentre = 0xFFFFD36B;
constexpr uint32_t glowEdge = 0xFFC8601F;
constexpr uint32_t moon = 0xFFF4E7B2;
constexpr uint32_t star = 0xFFD9D9F2;

using Inside = std::function<bool(double x, double y)>;

uint32_t mix(uint32_t from, uint32_t to, double amount) {
    amount = std::clamp(amount, 0.0, 1.0);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        double a = (from >> shift) & 0xFF;
        double b = (to >> shift) & 0xFF;
        out |= static_cast<uint32_t>(std::lround(a + (b - a) * amount)) << shift;
    }
    return out;
}

struct Canvas {
    IconPicture& picture;

    uint32_t& at(int x, int y) { return picture.pixels[static_cast<size_t>(y) * picture.size + x]; }

    // Edges given in whole pixels, so nothing is blurred.
    void fillRect(int left, int top, int right, int bottom, uint32_t colour) {
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, picture.size);
        bottom = std::min(bottom, picture.size);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                at(x, y) = colour;
    }

    // A shape with curved edges, given in pixel coordinates: each pixel
    // takes the colour by the share of its area the shape covers.
    void fillShape(const Inside& inside, const std::function<uint32_t(int, int)>& colourAt) {
        for (int y = 0; y < picture.size; ++y) {
            for (int x = 0; x < picture.size; ++x) {
                int hits = 0;
                for (int sy = 0; sy < curveSamples; ++sy)
                    for (int sx = 0; sx < curveSamples; ++sx)
                        hits +=
                            inside(x + (sx + 0.5) / curveSamples, y + (sy + 0.5) / curveSamples);
                if (hits == 0) continue;
                double coverage = static_cast<double>(hits) / (curveSamples * curveSamples);
                at(x, y) = mix(at(x, y), colourAt(x, y), coverage);
            }
        }
    }
};

// Where everything sits at one size. Widths are even and centred, so the
// tower is symmetric at every size.
struct Layout {
    int size;
    double unit;  // pixels per grid step
    int centre;
    int towerLeft, towerRight, towerTop;
    int merlonTop, merlonOuter, merlonGap;
    int shade;  // width of the lit and the shadowed side
    int groundTop;
    int doorHalf, doorSpring;
    int frame;
};

int span(double gridLength, double unit) {
    return std::max(1, static_cast<int>(std::lround(gridLength * unit)));
}

Layout layoutFor(int size) {
    Layout l;
    l.size = size;
    l.unit = static_cast<double>(size) / designGrid;
    l.centre = size / 2;
    int towerHalf = span(4, l.unit);
    l.towerLeft = l.centre - towerHalf;
    l.towerRight = l.centre + towerHalf;
    l.towerTop = snapToPixel(5, size);
    l.merlonTop = snapToPixel(3, size);
    l.merlonOuter = span(2, l.unit);
    l.merlonGap = std::max(1, static_cast<int>(std::floor(l.unit)));
    l.shade = span(1, l.unit);
    l.groundTop = snapToPixel(14, size);
    l.doorHalf = span(2, l.unit);
    l.doorSpring = snapToPixel(10, size);
    l.frame = span(0.5, l.unit);
    return l;
}

void drawSky(Canvas& c, const Layout& l) {
    for (int y = 0; y < l.groundTop; ++y)
        c.fillRect(0, y, l.size, y + 1, mix(skyTop, skyHorizon, (y + 0.5) / l.groundTop));
    c.fillRect(0, l.groundTop, l.size, l.size, ground);
}

void drawMoonAndStars(Canvas& c, const Layout& l) {
    if (l.size < detailedSize) {
        c.fillRect(snapToPixel(12, l.size), snapToPixel(2, l.size), snapToPixel(14, l.size),
                   snapToPixel(4, l.size), moon);
        return;
    }
    double cx = 13 * l.unit, cy = 3.5 * l.unit, r = 1.5 * l.unit;
    c.fillShape([&](double x, double y) { return std::hypot(x - cx, y - cy) < r; },
                [](int, int) { return moon; });
    if (l.size < masonrySize) return;
    constexpr double stars[][2] = {{2.5, 2}, {6, 1}, {9.5, 2.5}, {1.5, 6.5}, {14.5, 7.5}, {3, 10}};
    int side = span(1.0 / 6, l.unit);
    for (const auto& s : stars) {
        int x = snapToPixel(s[0], l.size), y = snapToPixel(s[1], l.size);
        c.fillRect(x, y, x + side, y + side, star);
    }
}

// One upright of stone, lit from the left.
void drawStoneColumn(Canvas& c, const Layout& l, int left, int right, int top, int bottom) {
    c.fillRect(left, top, right, bottom, stone);
    int shade = std::min(l.shade, (right - left) / 2);
    if (shade < 1) return;
    c.fillRect(left, top, left + shade, bottom, stoneLit);
    c.fillRect(right - shade, top, right, bottom, stoneShadow);
}

void drawTower(Canvas& c, const Layout& l) {
    drawStoneColumn(c, l, l.towerLeft, l.towerRight, l.towerTop, l.groundTop);
    int width = l.towerRight - l.towerLeft;
    int middle = width - 2 * l.merlonOuter - 2 * l.merlonGap;
    int x = l.towerLeft;
    for (int merlon : {l.merlonOuter, middle, l.merlonOuter}) {
        drawStoneColumn(c, l, x, x + merlon, l.merlonTop, l.towerTop);
        x += merlon + l.merlonGap;
    }
}

// Courses of blocks with staggered joints; the lit and shadowed sides keep
// their own colour.
void drawMasonry(Canvas& c, const Layout& l) {
    if (l.size < masonrySize) return;
    int line = span(1.0 / 8, l.unit);
    int block = span(2, l.unit);
    int left = l.towerLeft + l.shade, right = l.towerRight - l.shade;
    int course = 0;
    for (double gy = 6.5; gy < 14; gy += 1.5, ++course) {
        int y = snapToPixel(gy, l.size);
        c.fillRect(left, y, right, y + line, mortar);
        int next = std::min(snapToPixel(gy + 1.5, l.size), l.groundTop);
        for (int x = l.centre + (course % 2 ? block / 2 : 0); x < right; x += block)
            c.fillRect(x, y, x + line, next, mortar);
        for (int x = l.centre + (course % 2 ? block / 2 : 0) - block; x > left; x -= block)
            c.fillRect(x, y, x + line, next, mortar);
    }
}

// A doorway: straight sides on pixel edges, a round arch on top.
Inside archway(const Layout& l, int half, int spring) {
    double cx = l.centre;
    double bottom = l.groundTop;
    return [=](double x, double y) {
        if (x < cx - half || x >= cx + half || y >= bottom) return false;
        if (y >= spring) return true;
        return std::hypot(x - cx, y - spring) < half;
    };
}

void drawDoor(Canvas& c, const Layout& l) {
    if (l.size >= detailedSize) {
        c.fillShape(archway(l, l.doorHalf + l.frame, l.doorSpring),
                    [](int, int) { return doorFrame; });
    }
    double glowX = l.centre, glowY = 12.5 * l.unit, reach = 2.6 * l.unit;
    auto glow = [=](int x, int y) {
        return mix(glowCentre, glowEdge, std::hypot(x + 0.5 - glowX, y + 0.5 - glowY) / reach);
    };
    c.fillShape(archway(l, l.doorHalf, l.doorSpring), glow);
}

// An arrow slit lit from inside, over the door.
void drawSlit(Canvas& c, const Layout& l) {
    if (l.size < detailedSize) return;
    int half = span(0.4, l.unit);
    c.fillRect(l.centre - half, snapToPixel(5.6, l.size), l.centre + half, snapToPixel(6.8, l.size),
               glowEdge);
}

// The tile's rounded corners become see-through; everything else is opaque.
void roundCorners(IconPicture& p, const Layout& l) {
    double r = 2.5 * l.unit;
    for (int y = 0; y < p.size; ++y) {
        for (int x = 0; x < p.size; ++x) {
            int hits = 0;
            for (int sy = 0; sy < curveSamples; ++sy) {
                for (int sx = 0; sx < curveSamples; ++sx) {
                    double px = x + (sx + 0.5) / curveSamples, py = y + (sy + 0.5) / curveSamples;
                    double dx = std::max({r - px, px - (p.size - r), 0.0});
                    double dy = std::max({r - py, py - (p.size - r), 0.0});
                    hits += dx * dx + dy * dy <= r * r;
                }
            }
            constexpr int samples = curveSamples * curveSamples;
            // Small icons get corners of whole pixels; a smoothed corner
            // three pixels wide would only look smudged.
            uint32_t alpha = l.size < detailedSize
                                 ? (2 * hits >= samples ? 255u : 0u)
                                 : static_cast<uint32_t>(std::lround(255.0 * hits / samples));
            uint32_t& pixel = p.pixels[static_cast<size_t>(y) * p.size + x];
            pixel = (pixel & 0x00FFFFFF) | alpha << 24;
        }
    }
}

// The drawing, square and opaque to its corners.
IconPicture drawSquare(int size) {
    IconPicture picture{size, std::vector<uint32_t>(static_cast<size_t>(size) * size, skyTop)};
    Canvas canvas{picture};
    Layout layout = layoutFor(size);
    drawSky(canvas, layout);
    drawMoonAndStars(canvas, layout);
    drawTower(canvas, layout);
    drawMasonry(canvas, layout);
    drawSlit(canvas, layout);
    drawDoor(canvas, layout);
    return picture;
}

}  // namespace

int snapToPixel(double gridCoordinate, int size) {
    return static_cast<int>(std::lround(gridCoordinate * size / designGrid));
}

IconPicture drawIcon(int size) {
    size = std::max(size, smallestSize);
    IconPicture picture = drawSquare(size);
    roundCorners(picture, layoutFor(size));
    return picture;
}

IconPicture drawMaskableIcon(int size) {
    size = std::max(size, smallestSize);
    // The same margin on both sides, so the tower stays in the middle.
    int inner = std::max(smallestSize, static_cast<int>(std::lround(size * maskableDrawingShare)));
    if ((size - inner) % 2 != 0) ++inner;
    IconPicture drawing = drawSquare(inner);
    int margin = (size - inner) / 2;
    IconPicture picture{size, std::vector<uint32_t>(static_cast<size_t>(size) * size)};
    // Each pixel of the margin repeats the drawing's nearest edge pixel:
    // the sky's colour of that height at the sides, sky above, ground below.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            picture.pixels[static_cast<size_t>(y) * size + x] = drawing.at(
                std::clamp(x - margin, 0, inner - 1), std::clamp(y - margin, 0, inner - 1));
    return picture;
}

std::vector<uint8_t> rgbaBytes(const IconPicture& icon) {
    std::vector<uint8_t> bytes;
    bytes.reserve(icon.pixels.size() * 4);
    for (uint32_t pixel : icon.pixels) {
        bytes.push_back(static_cast<uint8_t>(pixel >> 16));
        bytes.push_back(static_cast<uint8_t>(pixel >> 8));
        bytes.push_back(static_cast<uint8_t>(pixel));
        bytes.push_back(static_cast<uint8_t>(pixel >> 24));
    }
    return bytes;
}

}  // namespace drusk::icon
