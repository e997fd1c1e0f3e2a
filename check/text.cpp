/*
 * These are byte-level text helpers for the checks: ASCII lowering, trimming of spaces and tabs,
 * UTF-8 encoding of code points, turning code page 437 bytes into UTF-8, and reaching comma-parted
 * fields of a line. fieldOf, fieldColumn and withField all rely on fieldStarts, so they agree on
 * where each field lies. In particular, commas inside double quotes belong to the field.
 */
#include "check/text.h"

#include <vector>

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
    // A blank-only string gives "". For example, "  ab \t" gives "ab".
    return bytes.substr(first, bytes.find_last_not_of(" \t") - first + 1);
}

std::string utf8(char32_t c) {
    std::string out;
    // Code points are encoded by range into one to four bytes; surrogates or values above 0x10FFFF
    // are not checked for.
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

namespace {

// Byte offsets where each field begins and where the last one read ends.
std::vector<size_t> fieldStarts(const std::string& line) {
    std::vector<size_t> starts = {0};
    bool inQuotes = false;
    for (size_t i = 0; i < line.size(); ++i) {
        // A quote toggles the quoted state, so an unbalanced quote makes the rest of the line one
        // field.
        if (line[i] == '"') inQuotes = !inQuotes;
        // Each field starts just after its comma. For example, a,"b,c",d gives the starts {0, 2,
        // 8}.
        if (line[i] == ',' && !inQuotes) starts.push_back(i + 1);
    }
    return starts;
}

}  // namespace

int32_t fieldColumn(const std::string& line, int field) {
    std::vector<size_t> starts = fieldStarts(line);
    // A field that does not exist gives 0, which is never a real 1-based column.
    if (field < 0 || static_cast<size_t>(field) >= starts.size()) return 0;
    size_t at = starts[static_cast<size_t>(field)];
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    // The column is 1-based and points past the field's leading spaces and tabs.
    return static_cast<int32_t>(at + 1);
}

std::string fieldOf(const std::string& line, int field) {
    std::vector<size_t> starts = fieldStarts(line);
    if (field < 0 || static_cast<size_t>(field) >= starts.size()) return "";
    size_t from = starts[static_cast<size_t>(field)];
    // A field ends just before the next field's comma, and the last field runs to the end of the
    // line. The blanks around it are kept.
    size_t to = static_cast<size_t>(field) + 1 < starts.size()
                    ? starts[static_cast<size_t>(field) + 1] - 1
                    : line.size();
    return line.substr(from, to - from);
}

std::string withField(const std::string& line, int field, const std::string& text) {
    std::vector<size_t> starts = fieldStarts(line);
    if (field < 0 || static_cast<size_t>(field) >= starts.size()) return line;
    size_t from = starts[static_cast<size_t>(field)];
    size_t to = static_cast<size_t>(field) + 1 < starts.size()
                    ? starts[static_cast<size_t>(field) + 1] - 1
                    : line.size();
    // Only the field's text is replaced; the commas stay. A field that does not exist leaves the
    // line unchanged.
    return line.substr(0, from) + text + line.substr(to);
}

std::string shortened(const std::string& text, size_t limit) {
    // The limit counts bytes, so the cut can fall inside a UTF-8 character.
    return text.size() <= limit ? text : text.substr(0, limit) + "...";
}

}  // namespace drusk::check
