// The castle at a glance, drawn in memory: each room as its four views in
// small, marked with what the checker found there.
#include <algorithm>
#include <set>

#include "check/checks.h"
#include "check/preview.h"
#include "screen/font.h"

namespace drusk::check {

namespace {

constexpr int32_t thumbScale = 8;  // a 640 by 480 view becomes 80 by 60
constexpr int32_t thumbWidth = viewWidth / thumbScale;
constexpr int32_t thumbHeight = viewHeight / thumbScale;
constexpr int32_t border = 4;
constexpr int32_t gutter = 6;
// Two thumbnails side by side and two stacked, with a border on every edge: with 80 by 60
// thumbnails a cell is 168 by 128 pixels.
constexpr int32_t cellWidth = 2 * thumbWidth + 2 * border;
constexpr int32_t cellHeight = 2 * thumbHeight + 2 * border;

// Colours are 0xAARRGGBB with full alpha, the same layout as the drawing page's pixels.
constexpr uint32_t backgroundColour = 0xFF181818;
constexpr uint32_t rockColour = 0xFF2A2A2A;
constexpr uint32_t roomBorderColour = 0xFF4060A0;
constexpr uint32_t errorColour = 0xFFE02020;
constexpr uint32_t unreachableColour = 0xFF909090;
constexpr uint32_t startColour = 0xFFFFFF00;
constexpr uint32_t missingColour = 0xFF600000;
constexpr uint32_t labelColour = 0xFFFFFFFF;
constexpr uint32_t labelBackground = 0xFF000000;

// Holds a reference to the picture's pixels, so it must not outlive them, and width times height
// must match their count.
struct Canvas {
    int32_t width;
    int32_t height;
    std::vector<uint32_t>& pixels;

    void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
        // Clips to the canvas, so a rectangle partly off it draws only its inside part, and one
        // wholly off it draws nothing.
        for (int32_t j = std::max(0, y); j < std::min(height, y + h); ++j)
            for (int32_t i = std::max(0, x); i < std::min(width, x + w); ++i)
                pixels[static_cast<size_t>(j) * width + i] = colour;
    }
    // The four strips lie inside the rectangle, the thickness growing inward, so a frame never
    // spills past x+w or y+h.
    void frame(int32_t x, int32_t y, int32_t w, int32_t h, int32_t thickness, uint32_t colour) {
        fill(x, y, w, thickness, colour);
        fill(x, y + h - thickness, w, thickness, colour);
        fill(x, y, thickness, h, colour);
        fill(x + w - thickness, y, thickness, h, colour);
    }
    // Text in the game's own font on a black strip.
    void label(int32_t x, int32_t y, const std::string& text, uint32_t colour) {
        // One glyph width per byte, with a one-pixel black margin on every side of the strip.
        int32_t w = static_cast<int32_t>(text.size()) * glyphWidth;
        fill(x - 1, y - 1, w + 2, glyphHeight + 2, labelBackground);
        for (size_t k = 0; k < text.size(); ++k) {
            // The font is indexed by the byte's unsigned value; each glyph row is one byte whose
            // top bit is the leftmost pixel.
            const uint8_t* glyph = screenFont[static_cast<uint8_t>(text[k])];
            for (int32_t r = 0; r < glyphHeight; ++r)
                for (int32_t i = 0; i < glyphWidth; ++i)
                    if (glyph[r] & (0x80 >> i))
                        fill(x + static_cast<int32_t>(k) * glyphWidth + i, y + r, 1, 1, colour);
        }
    }
};

// Each thumbnail pixel is the mean of an 8 by 8 block of the view.
void drawThumbnail(Canvas& canvas, int32_t x, int32_t y, const Image* view, bool dimmed) {
    // The view must be at least thumbWidth*8 pixels wide and thumbHeight*8 rows high, since every
    // block is read without a bounds check.
    for (int32_t ty = 0; ty < thumbHeight; ++ty) {
        for (int32_t tx = 0; tx < thumbWidth; ++tx) {
            uint32_t sum[3] = {};
            for (int32_t j = 0; j < thumbScale; ++j) {
                const uint32_t* row = imageRow(view, static_cast<uint32_t>(ty * thumbScale + j));
                for (int32_t i = 0; i < thumbScale; ++i) {
                    uint32_t p = row[tx * thumbScale + i];
                    sum[0] += p >> 16 & 0xFF;
                    sum[1] += p >> 8 & 0xFF;
                    sum[2] += p & 0xFF;
                }
            }
            // A channel sums 64 samples of at most 255, so at most 16320; shifting by 6 divides by
            // 64 for the mean, by 8 for a quarter of it. An all-200 red block sums 12800: 200
            // plain, 50 dimmed.
            uint32_t shift = dimmed ? 8 : 6;  // dimmed ones at a quarter
            canvas.fill(
                x + tx, y + ty, 1, 1,
                0xFF000000 | (sum[0] >> shift) << 16 | (sum[1] >> shift) << 8 | (sum[2] >> shift));
        }
    }
}

// Where each facing's thumbnail goes in its cell: north top left, east top
// right, west bottom left, south bottom right.
void thumbnailOffset(Facing facing, int32_t& dx, int32_t& dy) {
    // With 80 by 60 thumbnails: north at (0,0), east at (80,0), west at (0,60), south at (80,60).
    dx = (facing == east || facing == south) ? thumbWidth : 0;
    dy = (facing == west || facing == south) ? thumbHeight : 0;
}

// Only error findings tied to a cell count; errors without a cell mark no room.
std::set<std::pair<int32_t, int32_t>> cellsWithErrors(const Findings& findings) {
    std::set<std::pair<int32_t, int32_t>> cells;
    for (const Finding& f : findings.list)
        if (f.severity == Severity::Error && f.cell.valid())
            cells.insert({f.cell.column, f.cell.row});
    return cells;
}

void drawRoom(Canvas& canvas, const LoadedCastle& castle, int32_t column, int32_t row, int32_t x,
              int32_t y, bool reachable) {
    // Indexed by the facing's value: 0 north, 1 west, 2 south, 3 east.
    static const char letters[] = "nwse";
    for (Facing facing = north; facing <= east; ++facing) {
        int32_t dx, dy;
        thumbnailOffset(facing, dx, dy);
        // View images are indexed column first, unlike the map cells, which are row first.
        const Image* view = castle.views.images[column][row][facing];
        if (view) {
            drawThumbnail(canvas, x + border + dx, y + border + dy, view, !reachable);
        } else {
            canvas.fill(x + border + dx, y + border + dy, thumbWidth, thumbHeight, missingColour);
        }
        canvas.label(x + border + dx + 2, y + border + dy + 2, std::string(1, letters[facing]),
                     labelColour);
    }
}

// Slots become "#3 #7", in the order given.
std::string slotLabel(const std::vector<int>& slots) {
    std::string text;
    for (int slot : slots) {
        std::string number = std::to_string(slot);
        if (!text.empty()) text += " ";
        text += "#" + number;
    }
    return text;
}

}  // namespace

MapPicture drawMapPicture(const LoadedCastle& castle, const Findings& findings) {
    MapPicture picture;
    // A gutter before the first cell and after every cell: 6 + 6 × (168 + 6) = 1050 wide, 6 + 8 ×
    // (128 + 6) = 1078 high.
    picture.width = gutter + mapColumns * (cellWidth + gutter);
    picture.height = gutter + mapRows * (cellHeight + gutter);
    picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, backgroundColour);
    Canvas canvas{picture.width, picture.height, picture.pixels};

    const GameData& data = castle.data;
    Reach reach = reachableCells(data);
    auto errors = cellsWithErrors(findings);
    // Slots are collected in ascending order, and only those below storedRecords; an event whose
    // cell lies off the map is drawn nowhere.
    std::vector<int> slotsAt[mapRows][mapColumns];
    for (int slot = 0; slot < castle.record.storedRecords; ++slot) {
        const GameEvent& e = data.events.slots[slot];
        if (e.column >= 0 && e.column < mapColumns && e.row >= 0 && e.row < mapRows)
            slotsAt[e.row][e.column].push_back(slot);
    }

    for (int32_t row = 0; row < mapRows; ++row) {
        for (int32_t column = 0; column < mapColumns; ++column) {
            int32_t x = gutter + column * (cellWidth + gutter);
            int32_t y = gutter + row * (cellHeight + gutter);
            bool room = data.map.cells[row][column] != 0;
            bool reachable = reach.cells[row][column];
            if (room) {
                drawRoom(canvas, castle, column, row, x, y, reachable);
            } else {
                canvas.fill(x, y, cellWidth, cellHeight, rockColour);
            }
            // An error outranks every other edge; rock gets a rock-coloured frame, so it shows no
            // visible border.
            uint32_t edge = !room ? rockColour : reachable ? roomBorderColour : unreachableColour;
            if (errors.count({column, row})) edge = errorColour;
            canvas.frame(x, y, cellWidth, cellHeight, border, edge);
            // A start outside the map matches no cell, so no start mark is drawn; the second frame
            // sits just inside the room's border.
            bool isStart = column == data.start.column && row == data.start.row;
            if (isStart) {
                canvas.frame(x + border, y + border, cellWidth - 2 * border,
                             cellHeight - 2 * border, 2, startColour);
                static const char* facings[4] = {"START n", "START w", "START s", "START e"};
                // A facing outside 0 to 3 cannot index the table and shows "START ?".
                std::string text = data.start.facing >= north && data.start.facing <= east
                                       ? facings[data.start.facing]
                                       : "START ?";
                canvas.label(x + cellWidth / 2 - 28, y + cellHeight / 2 - 4, text, startColour);
            }
            if (room && !reachable)
                canvas.label(x + cellWidth / 2 - 44, y + cellHeight / 2 + 8, "unreachable",
                             unreachableColour);
            // The slot label is cut to (168 − 12) / 8 = 19 characters, which can end partway
            // through a number.
            if (!slotsAt[row][column].empty())
                canvas.label(x + border + 2, y + cellHeight - border - glyphHeight - 2,
                             slotLabel(slotsAt[row][column]).substr(0, (cellWidth - 12) / 8),
                             labelColour);
        }
    }
    return picture;
}

}  // namespace drusk::check
