// Typed text arrives as UTF-8; the game reads code page 437 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace drusk {

// The code page 437 byte for a character: its own byte where the code page
// has it, a look-alike where a sensible one exists (accents dropped, curly
// quotes straightened), else '?'. ASCII maps to itself; nothing else turns
// into a control code, so a typed symbol cannot pose as Escape or Enter.
uint8_t codePage437FromUnicode(char32_t character);

// The character a byte stands for in code page 437, for bytes 0x80..0xFF;
// bytes below are their ASCII selves.
char32_t unicodeFromCodePage437(uint8_t byte);

// Code page 437 text as UTF-8, for whatever shows or says it outside the
// game's own screen. Control bytes stay their ASCII selves.
std::string utf8FromCodePage437(std::string_view text);

// Reads one character from UTF-8 text at text[*offset], advancing *offset;
// a malformed sequence reads as U+FFFD and skips one byte.
char32_t nextUtf8Character(const char* text, size_t size, size_t* offset);

}  // namespace drusk
