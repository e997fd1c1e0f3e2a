// A view's words for a player who hears the game: an optional plain text
// file beside the view's picture (img/R_C_F.txt), one paragraph. Authors
// write them in any text editor, so both UTF-8 and the game's own code page
// are read; the text comes out as UTF-8 with its lines joined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace drusk {

// Longer than this, a description takes too long to hear at every step.
inline constexpr size_t longestHeardDescription = 400;  // characters
// Of a file, no more than this is read: ten times what is worth hearing.
inline constexpr size_t descriptionReadBytes = 16 * 1024;

enum class DescriptionStatus : uint8_t {
    Absent,  // no plain file there: the castle has no words for the view
    Read,
    Unreadable,  // there, but it could not be read
};

struct ViewDescription {
    DescriptionStatus status = DescriptionStatus::Absent;
    std::string text;       // UTF-8, one paragraph, blanks around it trimmed
    size_t characters = 0;  // of text
    bool cut = false;       // the file went on past descriptionReadBytes
};

// Reads the description at path, at most descriptionReadBytes of it.
ViewDescription readViewDescription(const std::string& path);

// The words of a description file's bytes: UTF-8 when they are valid UTF-8
// (a byte-order mark dropped), else code page 437; every run of blanks and
// line ends becomes one space.
std::string descriptionText(std::string_view bytes);

// Characters in UTF-8 text.
size_t utf8Characters(std::string_view text);

}  // namespace drusk
