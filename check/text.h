// Small byte-string helpers the checks and the page share.
#pragma once

#include <string>

namespace drusk::check {

// A to Z into a to z, the only case folding the game knows.
std::string lowered(std::string bytes);

// Without spaces and tabs at either end.
std::string trimmedBlanks(const std::string& bytes);

// The UTF-8 bytes of a character.
std::string utf8(char32_t character);

// How the game draws bytes: each one a code page 437 glyph, written as the
// characters they look like.
std::string asDrawn(const std::string& bytes);

}  // namespace drusk::check
