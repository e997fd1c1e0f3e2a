/*
 * Turns request targets into checked path names, builds the percent-encoded URLs and readable
 * names that the file list shows, and decides which paths may be written. splitRelativePath cuts
 * the target at each raw slash before it decodes each piece, so a decoded "%2F" cannot add a
 * level. nameForPeople walks the name with utf8SequenceLength, copying valid sequences and
 * escaping each stray byte. isWritablePath expects parts as splitRelativePath gives them.
 */
#include "editor/server/castle_paths.h"

#include <array>
#include <cstdint>

namespace drusk::editserver {

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
constexpr std::array<const char*, 2> WRITABLE_FOLDERS = {"img", "sfx"};
constexpr const char* WRITABLE_TOP_FILE = "game.txt";
constexpr char HIDDEN_MARK = '.';

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool percentDecode(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A "%" needs two more bytes: in "a%4" (size 3, i 1), 1 + 2 >= 3, so the whole target
        // fails.
        if (i + 2 >= text.size()) return false;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        // "%2F" gives 2 * 16 + 15 = 47, a slash, which the caller then rejects inside a name.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there
// does not start one (overlong forms, surrogates and values past U+10FFFF
// are not valid).
size_t utf8SequenceLength(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first < 0x80) return 1;
    size_t length = 0;
    uint32_t value = 0;
    uint32_t smallest = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2, value = first & 0x1F, smallest = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, value = first & 0x0F, smallest = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, value = first & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    // A lead byte whose sequence runs past the end is invalid, so a name cut mid-character gets
    // escaped.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // C0 80 decodes to 0, below the 0x80 minimum for two bytes, so that overlong form is rejected.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

bool splitRelativePath(const std::string& target, std::vector<std::string>& parts) {
    parts.clear();
    if (target.empty() || target.front() == '/') return false;
    size_t start = 0;
    for (;;) {
        const size_t end = target.find('/', start);
        std::string name;
        // With no further slash, end is npos and substr takes the rest of the target.
        if (!percentDecode(target.substr(start, end - start), name)) return false;
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
            return false;
        }
        parts.push_back(std::move(name));
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

std::string urlOfPath(const std::string& path) {
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte) || c == '/') {
            out += c;
        } else {
            out += '%';
            // The byte 0xE9 becomes "%E9", and a space becomes "%20".
            out += HEX_DIGITS[byte >> 4];
            out += HEX_DIGITS[byte & 0xF];
        }
    }
    return out;
}

std::string nameForPeople(const std::string& name, bool& escaped) {
    escaped = false;
    std::string out;
    for (size_t at = 0; at < name.size();) {
        const size_t length = utf8SequenceLength(name, at);
        if (length > 0) {
            out.append(name, at, length);
            at += length;
            continue;
        }
        // Only this one byte is escaped; the next byte is tried again as the start of a sequence.
        const auto byte = static_cast<unsigned char>(name[at]);
        out += "\\x";
        out += HEX_DIGITS[byte >> 4];
        out += HEX_DIGITS[byte & 0xF];
        escaped = true;
        ++at;
    }
    return out;
}

bool isWritablePath(const std::vector<std::string>& parts) {
    if (parts.size() == 1) return parts[0] == WRITABLE_TOP_FILE;
    // Names from splitRelativePath are never empty, so front() always has a byte to check for the
    // hidden mark.
    if (parts.size() != 2 || parts[1].front() == HIDDEN_MARK) return false;
    for (const char* folder : WRITABLE_FOLDERS) {
        if (parts[0] == folder) return true;
    }
    return false;
}

}  // namespace drusk::editserver
