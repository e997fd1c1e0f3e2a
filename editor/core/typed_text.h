// Text the author types in the editor's form, as the game.txt bytes the
// game draws: code page 437. Every letter the code page has becomes its own
// byte; a letter it lacks is named, with the nearest letters it has, so
// that nothing is drawn other than the author meant without the author
// choosing it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drusk::edit {

// A letter of the typed text that code page 437 lacks.
struct LackingLetter {
    char32_t character = 0;
    // Where it is first typed, in UTF-16 units as the page counts a string.
    int64_t at = 0;
    int64_t count = 0;
    // Replacements the code page has, closest first, as UTF-8; none for a
    // letter nothing comes close to.
    std::vector<std::string> nearest;
};

struct TypedText {
    // The code page 437 bytes; a lacking letter is a '?' here, and the text
    // is not to be written while `lacking` is not empty.
    std::string bytes;
    std::vector<LackingLetter> lacking;  // in the order first typed
};

// UTF-8 text as code page 437 bytes, and the letters the code page lacks.
TypedText codePage437Text(std::string_view utf8);

// The letters of code page 437 that come closest to one it lacks, best
// first: a letter with a like mark (ő, ö), the bare letter, a plain form of
// a sign (€, E; …, ...).
std::vector<std::string> nearestLetters(char32_t character);

// "U+0151": how a letter is named beside its glyph, for fonts that lack it.
std::string codePointName(char32_t character);

}  // namespace drusk::edit
