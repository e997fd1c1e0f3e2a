// Pictures an author drops on a view, made into files the game reads.
#pragma once

#include <cstdint>
#include <string>

namespace drusk::edit {

struct EditSession;

inline constexpr int32_t paletteBits = 8;
inline constexpr int32_t trueColourBits = 24;

struct Conversion {
    std::string reason;  // "" when written
    int32_t width = 0;   // of the picture given
    int32_t height = 0;
    bool scaled = false;
    int32_t colours = 0;  // palette entries used, for 8 bits
};

// A PNG, JPEG or BMP file written as a 640 by 480 BMP of `bits` (8 with a
// palette, or 24). Another size is stretched to 640 by 480, as every view
// fills the screen; transparent parts are laid on black, as the game has
// no transparency in views.
Conversion convertPicture(const std::string& inPath, const std::string& outPath, int32_t bits);

// convertPicture as JSON: {"ok": true, ...} or {"ok": false, "reason"}.
std::string convertPictureJson(EditSession& session, const std::string& inPath,
                               const std::string& outPath, int32_t bits);

}  // namespace drusk::edit
