#include "check/text.h"

#include "screen/code_page_437.h"

namespace drusk::check {

std::string lowered(std::string bytes) {
    for (char& c : bytes)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return bytes;
}

std::string trimmedBlanks(const std::string& bytes) {
    size_t first = bytes.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return bytes.substr(first, bytes.find_last_not_of(" \t") - first + 1);
}

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

std::string asDrawn(const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes)
        out += utf8(unicodeFromCodePage437(b));
    return out;
}

}  // namespace drusk::check
