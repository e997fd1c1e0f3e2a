// Small byte-string helpers the checks and the page share.
#pragma once

#include <cstdint>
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

// Where field `field` (from 0) of a comma-separated line begins, counted
// from 1 and past the blanks before it; 0 when the line has fewer fields.
// Commas inside a field's double quotes part nothing.
int32_t fieldColumn(const std::string& line, int field);

// The line with field `field` (from 0) written as `text`; the line as it is
// when it has fewer fields.
std::string withField(const std::string& line, int field, const std::string& text);

// The field `field` (from 0) of a comma-separated line, "" past its end.
std::string fieldOf(const std::string& line, int field);

// At most `limit` bytes of `text`, with "..." when it was longer.
std::string shortened(const std::string& text, size_t limit);

}  // namespace drusk::check
