#include "check/report.h"

#include <cstdio>

#include "screen/code_page_437.h"

namespace drusk::check {

namespace {

// A line of game.txt is shown around its caret at most this wide.
constexpr size_t shownLineWidth = 100;
constexpr size_t caretContext = 40;

const char* const reset = "\x1B[0m";
const char* const bold = "\x1B[1m";
const char* const gutterColour = "\x1B[1;34m";
const char* const helpColour = "\x1B[1;32m";

const char* severityColour(Severity s) {
    return s == Severity::Error     ? "\x1B[1;31m"
           : s == Severity::Warning ? "\x1B[1;35m"
                                    : "\x1B[1;36m";
}

// Characters a terminal acts on or that reorder what follows: C1 controls,
// the line and paragraph separators and the direction overrides.
bool isControlCharacter(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

void appendHex(std::string& out, unsigned char byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    out += escape;
}

// One escaped character or byte of `bytes` at `i`, advancing `i`.
void appendSafe(std::string& out, const std::string& bytes, size_t& i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == '\n' || b == '\r' || b == '\t') {
        out += b == '\n' ? "\\n" : b == '\r' ? "\\r" : "\\t";
        ++i;
        return;
    }
    if (b >= 0x20 && b < 0x7F) {
        out.push_back(static_cast<char>(b));
        ++i;
        return;
    }
    size_t next = i;
    char32_t c = b < 0x80 ? b : nextUtf8Character(bytes.data(), bytes.size(), &next);
    bool whole = b >= 0x80 && !(c == 0xFFFD && next == i + 1);
    if (!whole || isControlCharacter(c)) {
        size_t end = whole ? next : i + 1;
        for (; i < end; ++i)
            appendHex(out, static_cast<unsigned char>(bytes[i]));
        return;
    }
    out.append(bytes, i, next - i);
    i = next;
}

// How many terminal columns the escaped text takes: one per character.
size_t displayWidth(const std::string& safe) {
    size_t width = 0;
    for (unsigned char c : safe)
        width += (c & 0xC0) != 0x80;
    return width;
}

std::string paint(const std::string& text, const char* colour, const ReportStyle& style) {
    return style.colour ? colour + text + reset : text;
}

// The finding's line of game.txt with a caret under its column: the part
// around the caret when the line is long.
void appendSourceLines(std::string& out, const LoadedCastle& castle, const Finding& f,
                       const ReportStyle& style) {
    if (f.file != gameFileName || f.line == noLine) return;
    auto kept = castle.lines.kept.find(f.line);
    if (kept == castle.lines.kept.end()) return;
    const std::string& text = kept->second;
    size_t caret = f.column == noColumn ? 0 : static_cast<size_t>(f.column - 1);
    size_t from = caret > caretContext ? caret - caretContext : 0;
    // Escapes take more room than the bytes they stand for: the line is
    // cut where what is shown reaches the width, not at a byte count.
    std::string before = from > 0 ? "..." : "";
    std::string safe = before;
    std::string safeToCaret = before;
    size_t i = from;
    while (i < text.size() && (displayWidth(safe) < shownLineWidth || i <= caret)) {
        if (i <= caret) safeToCaret = safe;
        appendSafe(safe, text, i);
    }
    if (caret >= i) safeToCaret = safe;
    int64_t whole = castle.lines.lengths.count(f.line) ? castle.lines.lengths.at(f.line) : 0;
    if (i < static_cast<size_t>(whole)) safe += "...";

    std::string number = std::to_string(f.line);
    std::string gutter(number.size() + 1, ' ');
    out += paint(" " + number + " |", gutterColour, style) + " " + safe + "\n";
    if (f.column == noColumn) return;
    out += paint(std::string(" ").append(gutter).append("|"), gutterColour, style);
    out.append(" ").append(displayWidth(safeToCaret), ' ');
    out += paint("^", severityColour(f.severity), style) + "\n";
}

void appendFinding(std::string& out, const LoadedCastle& castle, const Finding& f,
                   const ReportStyle& style) {
    std::string where = style.prefix + f.file;
    if (f.line != noLine) where.append(":").append(std::to_string(f.line));
    if (f.line != noLine && f.column != noColumn)
        where.append(":").append(std::to_string(f.column));
    out += paint(terminalSafe(where) + ":", bold, style) + " " +
           paint(std::string(severityWord(f.severity)) + ":", severityColour(f.severity), style) +
           " " + terminalSafe(f.text) + "\n";
    appendSourceLines(out, castle, f, style);
    if (!f.help.empty())
        out += "  " + paint("help:", helpColour, style) + " " + terminalSafe(f.help) + "\n";
}

std::string jsonString(const std::string& bytes) {
    std::string safe = terminalSafe(bytes);
    std::string out = "\"";
    for (char c : safe) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

std::string jsonNumberOrNull(int64_t value, int64_t none) {
    return value == none ? "null" : std::to_string(value);
}

}  // namespace

std::string terminalSafe(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();)
        appendSafe(out, bytes, i);
    return out;
}

std::string reportText(const LoadedCastle& castle, const Findings& findings,
                       const ReportStyle& style) {
    std::string out;
    int errors = 0;
    size_t shown = 0;
    for (const Finding& f : findings.list) {
        if (style.maxErrors != allErrors && f.severity == Severity::Error &&
            errors == style.maxErrors)
            break;
        errors += f.severity == Severity::Error;
        appendFinding(out, castle, f, style);
        ++shown;
    }
    if (shown < findings.list.size()) {
        size_t rest = findings.list.size() - shown;
        out += "drusk-check: stopped after " + std::to_string(style.maxErrors) + " error" +
               (style.maxErrors == 1 ? "" : "s") + " (--max-errors); " + std::to_string(rest) +
               " more finding" + (rest == 1 ? "" : "s") + " not shown\n";
    }
    return out + summaryLine(findings) + "\n";
}

std::string reportJson(const Findings& findings, const ReportStyle& style) {
    std::string out = "{\n  \"findings\": [";
    for (size_t i = 0; i < findings.list.size(); ++i) {
        const Finding& f = findings.list[i];
        out += i == 0 ? "\n" : ",\n";
        out += "    {\"file\": " + jsonString(style.prefix + f.file) +
               ", \"line\": " + jsonNumberOrNull(f.line, noLine) + ", \"column\": " +
               jsonNumberOrNull(f.line == noLine ? noColumn : f.column, noColumn) +
               ", \"severity\": \"" + severityWord(f.severity) +
               "\", \"code\": " + jsonString(f.code) + ", \"text\": " + jsonString(f.text) +
               ", \"help\": " + (f.help.empty() ? std::string("null") : jsonString(f.help)) + "}";
    }
    out += findings.list.empty() ? "],\n" : "\n  ],\n";
    out += "  \"errors\": " + std::to_string(findings.count(Severity::Error)) +
           ",\n  \"warnings\": " + std::to_string(findings.count(Severity::Warning)) +
           ",\n  \"notes\": " + std::to_string(findings.count(Severity::Note)) + "\n}\n";
    return out;
}

}  // namespace drusk::check
