#include "check/report.h"

#include <nlohmann/json.hpp>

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

using Json = nlohmann::ordered_json;

// A string of the report: what the text output shows of the bytes. That
// is valid UTF-8 holding no control character (terminalSafe writes every
// other byte as \xNN), so JSON adds only its escapes of the quote and the
// backslash, and code page 437 letters and broken UTF-8 from the castle
// reach the report as \xNN, never as U+FFFD or a failed dump.
Json jsonText(const std::string& bytes) {
    return terminalSafe(bytes);
}

Json numberOrNull(int64_t value, int64_t none) {
    return value == none ? Json() : Json(value);
}

// One value as JSON on one line, UTF-8 as it is. Every string went through
// jsonText, so the error handler never acts; it is the one that cannot
// throw, should a string ever come in some other way.
std::string dumped(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A finding on one line, its fields in order: "{"file": ..., "help": ...}".
std::string findingLine(const Json& finding) {
    std::string line = "{";
    for (const auto& [name, value] : finding.items())
        line += (line.size() > 1 ? ", " : "") + dumped(name) + ": " + dumped(value);
    return line + "}";
}

// The report as docs/checker.md shows it: one field of the report a line,
// and one finding a line in the list. (dump() would put every value on a
// line of its own, or all on one.)
std::string reportLayout(const Json& report) {
    std::string out = "{\n";
    bool first = true;
    for (const auto& [name, value] : report.items()) {
        out += first ? "  " : ",\n  ";
        first = false;
        out += dumped(name) + ": ";
        if (!value.is_array()) {
            out += dumped(value);
        } else if (value.empty()) {
            out += "[]";
        } else {
            out += "[\n";
            for (size_t i = 0; i < value.size(); ++i)
                out += "    " + findingLine(value[i]) + (i + 1 < value.size() ? ",\n" : "\n");
            out += "  ]";
        }
    }
    return out + "\n}\n";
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
    Json list = Json::array();
    for (const Finding& f : findings.list) {
        list.push_back({{"file", jsonText(style.prefix + f.file)},
                        {"line", numberOrNull(f.line, noLine)},
                        {"column", numberOrNull(f.line == noLine ? noColumn : f.column, noColumn)},
                        {"severity", severityWord(f.severity)},
                        {"code", jsonText(f.code)},
                        {"text", jsonText(f.text)},
                        {"help", f.help.empty() ? Json() : jsonText(f.help)}});
    }
    Json report = {{"findings", list},
                   {"errors", findings.count(Severity::Error)},
                   {"warnings", findings.count(Severity::Warning)},
                   {"notes", findings.count(Severity::Note)}};
    return reportLayout(report);
}

}  // namespace drusk::check
