#include "game/view_pictures.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "screen/picture_loads.h"
#include "screen/screen.h"
#include "textin/program.h"

namespace drusk {

char facingLetter(Facing facing) {
    return "nwse"[facing & 3];
}

std::string viewPictureName(int32_t column, int32_t row, Facing facing) {
    return "img/" + std::to_string(row) + "_" + std::to_string(column) + "_" +
           facingLetter(facing) + ".bmp";
}

std::string viewDescriptionName(int32_t column, int32_t row, Facing facing) {
    std::string name = viewPictureName(column, row, facing);
    return name.replace(name.size() - 3, 3, "txt");
}

std::string viewPicturePath(int32_t column, int32_t row, Facing facing) {
    return assetRoot() + "/" + viewPictureName(column, row, facing);
}

namespace {

// The screen shows the message for a moment at most before it closes, so a
// player who started the game from a terminal reads it there. A picture
// that is there but could not be opened (`openError`) is not called missing
// there: the terminal says why it failed.
[[noreturn]] void missingPicture(const std::string& path, int openError) {
    std::string message = path + " not found!";
    printLine(message);
    writeErrorLine(openError == 0
                       ? message
                       : "drusk: cannot open " + path + " (" + std::strerror(openError) + ")");
    endProgram(exitFatal);
}

}  // namespace

void loadViewPictures(int32_t column, int32_t row, void* context) {
    auto& table = *static_cast<ViewImageTable*>(context);
    if (column < 0 || column >= mapColumns || row < 0 || row >= mapRows) return;
    for (Facing facing = north; facing <= east; ++facing) {
        std::string path = viewPicturePath(column, row, facing);
        int openError = 0;
        if (!fileExists(path, &openError)) missingPicture(path, openError);
        // Decoded beside the reading of the game file; the game waits for
        // all its pictures before it draws.
        table.images[column][row][facing] =
            queuePictureLoad(path, gameScreenWidth, gameScreenHeight);
    }
}

Image* viewPicture(const ViewImageTable& table, int32_t column, int32_t row, Facing facing) {
    if (column < 0 || column >= mapColumns || row < 0 || row >= mapRows) return nullptr;
    if (facing < north || facing > east) return nullptr;
    return table.images[column][row][facing];
}

}  // namespace drusk
