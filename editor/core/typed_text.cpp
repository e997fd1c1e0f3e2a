/*
 * Turns typed UTF-8 into the code page 437 bytes that game.txt holds. Each character from
 * nextUtf8Character is kept as its own byte when codePageHas confirms an exact round trip;
 * otherwise it becomes '?' and is gathered once into `lacking`, with where it was first typed in
 * UTF-16 units and how many times it appears. nearestLetters gives the replacements offered for
 * such a letter: the hand-made table first, then the code page's own look-alike, with no repeats.
 */
#include "editor/core/typed_text.h"

#include <cstdio>

#include "check/text.h"
#include "screen/code_page_437.h"

namespace drusk::edit {

namespace {

constexpr char32_t firstNonAscii = 0x80;
constexpr char32_t firstAstral = 0x10000;
constexpr uint8_t noLookAlike = '?';

// Closer than the game's own look-alike, which drops every mark: a letter
// with a like mark the code page has, or a sign spelt out.
struct Nearest {
    char32_t character;
    const char* replacement;
};
constexpr Nearest preferred[] = {
    // The double acute reads as the umlaut it stands for.
    {0x0150, "\u00D6"}, {0x0151, "\u00F6"}, {0x0170, "\u00DC"}, {0x0171, "\u00FC"}, {0x0152, "OE"},
    {0x0153, "oe"},     {0x20AC, "E"},      {0x20AC, "EUR"},    {0x2026, "..."},    {0x2122, "TM"},
    {0x00A9, "(c)"},    {0x00AE, "(R)"},    {0x2030, "%"},
};

bool codePageHas(char32_t c) {
    // ASCII is always its own byte; above it, a byte below 0x80, or one that maps back to another
    // character, is only a look-alike, so the letter counts as lacking.
    if (c < firstNonAscii) return true;
    uint8_t byte = codePage437FromUnicode(c);
    return byte >= firstNonAscii && unicodeFromCodePage437(byte) == c;
}

int64_t utf16Units(char32_t c) {
    // From U+10000 up a character takes a surrogate pair, so an emoji followed by 'a' puts 'a' at
    // unit 2.
    return c >= firstAstral ? 2 : 1;
}

}  // namespace

std::vector<std::string> nearestLetters(char32_t c) {
    std::vector<std::string> out;
    auto offer = [&](const std::string& text) {
        // A table entry and the look-alike that give the same text are offered once, in the order
        // they first came.
        for (const std::string& already : out)
            if (already == text) return;
        out.push_back(text);
    };
    for (const Nearest& entry : preferred)
        if (entry.character == c) offer(entry.replacement);
    uint8_t lookAlike = codePage437FromUnicode(c);
    // The look-alike is skipped when it is the '?' itself, which would replace nothing.
    if (lookAlike != noLookAlike)
        offer(check::asDrawn(std::string(1, static_cast<char>(lookAlike))));
    return out;
}

std::string codePointName(char32_t c) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
    return name;
}

TypedText codePage437Text(std::string_view utf8) {
    TypedText out;
    out.bytes.reserve(utf8.size());
    int64_t units = 0;
    for (size_t at = 0; at < utf8.size();) {
        char32_t c = nextUtf8Character(utf8.data(), utf8.size(), &at);
        if (codePageHas(c)) {
            out.bytes.push_back(static_cast<char>(codePage437FromUnicode(c)));
        } else {
            out.bytes.push_back(static_cast<char>(noLookAlike));
            LackingLetter* known = nullptr;
            for (LackingLetter& letter : out.lacking)
                if (letter.character == c) known = &letter;
            if (!known) {
                // The count starts at 0 and is raised just below, so a first use gives 1.
                out.lacking.push_back({c, units, 0, nearestLetters(c)});
                known = &out.lacking.back();
            }
            ++known->count;
        }
        // Every character moves the position, kept or not, so `at` matches the page's index into
        // the typed string.
        units += utf16Units(c);
    }
    return out;
}

}  // namespace drusk::edit
