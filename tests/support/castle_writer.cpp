/*
 * Writes test castles to disk: game.txt, a 640x480 24-bit BMP for every picture the castle's rooms
 * need, and a text description beside each view picture. writeCastle parses the text it has just
 * written to learn the room cells, so the set of pictures follows the map. The flat overload
 * paints each view in its own colour from viewColour, so a test can tell which view is on screen.
 */
#include "castle_writer.h"

#include <filesystem>

#include "formats/bmp_writer.h"
#include "formats/write_file.h"
#include "game/view_pictures.h"
#include "textin/field_reader.h"

namespace drusk::testing {

// Column goes into red, row into green and facing into blue. For example, column 1, row 2 gives
// red 0x38 and green 0x48.
uint32_t viewColour(int column, int row, Facing facing) {
    return static_cast<uint32_t>(0x10 + column * 0x28) << 16 |
           static_cast<uint32_t>(0x10 + row * 0x1C) << 8 |
           static_cast<uint32_t>(0x20 + facing * 0x30);
}

namespace {

bool writePicture(const std::string& path, const std::vector<uint32_t>& colours) {
    BmpFormat format;
    format.bitCount = 24;
    BmpPicture picture;
    return pictureFromColours(640, 480, colours, format, picture) &&
           writeBmpFile(path, picture, format);
}

}  // namespace

bool writeFlatPicture(const std::string& path, uint32_t colour) {
    return writePicture(path, std::vector<uint32_t>(640 * 480, 0xFF000000u | colour));
}

std::string roomsCastleText(int rooms) {
    std::string text;
    for (int row = 0; row < mapRows; ++row) {
        for (int column = 0; column < mapColumns; ++column) {
            // Cells are marked in row-major order: the first rooms cells get 1 and the rest get 0.
            // A fixed final line follows the grid.
            text += row * mapColumns + column < rooms ? "1" : "0";
            text += column + 1 < mapColumns ? "," : "\n";
        }
    }
    return text + "0,0,3\n";
}

namespace {

struct RoomList {
    std::vector<std::pair<int32_t, int32_t>> cells;
};

void noteRoom(int32_t column, int32_t row, void* context) {
    static_cast<RoomList*>(context)->cells.emplace_back(column, row);
}

}  // namespace

bool writeCastle(const std::string& root, const std::string& gameText, const CastlePainter& paint,
                 std::vector<std::string>* pictures) {
    std::error_code error;
    std::filesystem::create_directories(root + "/img", error);
    std::filesystem::create_directories(root + "/sfx", error);
    if (writeWholeFile(root + "/game.txt", gameText) != 0) return false;
    FieldReader reader;
    if (open(reader, root + "/game.txt") != 0) return false;
    GameData data;
    RoomList rooms;
    // loadGameData calls noteRoom for each room cell, with the RoomList as its context.
    loadGameData(reader, data, noteRoom, &rooms);
    close(reader);
    std::vector<std::string> names;
    // Each room gets four view pictures, one per facing from north to east, followed by the title
    // and game-over cards. Paths reach pictures in the order they are written, and the first
    // failed picture returns false.
    for (auto [column, row] : rooms.cells)
        for (Facing facing = north; facing <= east; ++facing)
            names.push_back(viewPictureName(column, row, facing));
    names.push_back("img/titlecard.bmp");
    names.push_back("img/gameover.bmp");
    for (const std::string& name : names) {
        std::string path = root + "/" + name;
        if (!writePicture(path, paint(name))) return false;
        if (pictures) pictures->push_back(path);
    }
    return true;
}

bool writeCastle(const std::string& root, const std::string& gameText,
                 std::vector<std::string>* pictures) {
    // Names that match no view keep the title colour. The alpha byte is always set to 0xFF.
    auto flat = [](const std::string& name) {
        uint32_t colour = flatTitleColour;
        if (name == "img/gameover.bmp") colour = flatGameOverColour;
        for (int32_t row = 0; row < mapRows; ++row)
            for (int32_t column = 0; column < mapColumns; ++column)
                for (Facing facing = north; facing <= east; ++facing)
                    if (name == viewPictureName(column, row, facing))
                        colour = viewColour(column, row, facing);
        return std::vector<uint32_t>(640 * 480, 0xFF000000u | colour);
    };
    return writeCastle(root, gameText, flat, pictures);
}

// Only views whose picture already exists get a description. The row and column in the words are
// zero-based, as the loops count them.
bool writeViewDescriptions(const std::string& root) {
    for (int32_t row = 0; row < mapRows; ++row) {
        for (int32_t column = 0; column < mapColumns; ++column) {
            for (Facing facing = north; facing <= east; ++facing) {
                std::error_code error;
                if (!std::filesystem::is_regular_file(
                        root + "/" + viewPictureName(column, row, facing), error))
                    continue;
                std::string words = "A plain room, row " + std::to_string(row) + ", column " +
                                    std::to_string(column) + ".\n";
                if (writeWholeFile(root + "/" + viewDescriptionName(column, row, facing), words) !=
                    0)
                    return false;
            }
        }
    }
    return true;
}

}  // namespace drusk::testing
