/*
 * Collects the checker's findings in one list and turns them into text. add builds each finding,
 * appends it and returns the stored copy so the caller can still set its column and help, and
 * atLine sends game.txt findings through add. count, summaryLine, formatFinding and sortFindings
 * all read that list, and quoted escapes raw bytes for use inside finding text.
 */
#include "check/findings.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace drusk::check {

// The reference points into `list`, so it holds only until the next push into that vector; set
// column and help before adding another finding.
Finding& Findings::add(std::string file, int64_t line, Severity severity, std::string code,
                       std::string text, CellRef cell) {
    Finding f;
    f.file = std::move(file);
    f.line = line;
    f.severity = severity;
    f.code = std::move(code);
    f.text = std::move(text);
    f.cell = cell;
    list.push_back(std::move(f));
    return list.back();
}

Finding& Findings::atLine(int64_t line, Severity severity, std::string code, std::string text,
                          CellRef cell) {
    return add(gameFileName, line, severity, std::move(code), std::move(text), cell);
}

int Findings::count(Severity severity) const {
    return static_cast<int>(std::count_if(
        list.begin(), list.end(), [&](const Finding& f) { return f.severity == severity; }));
}

const char* severityWord(Severity severity) {
    switch (severity) {
        case Severity::Error:
            return "error";
        case Severity::Warning:
            return "warning";
        case Severity::Note:
            return "note";
    }
    // Reached only for a value outside the three enumerators.
    return "error";
}

namespace {

// counted(1, "error") gives "1 error" and counted(0, "warning") gives "0 warnings".
std::string counted(int n, const char* word) {
    std::string out = std::to_string(n);
    out.append(" ").append(word);
    if (n != 1) out.push_back('s');
    return out;
}

}  // namespace

std::string formatFinding(const Finding& finding, const std::string& prefix) {
    std::string out = prefix + finding.file;
    // A column is printed only after a line, so a finding with a column but noLine shows neither.
    if (finding.line != noLine) {
        out.push_back(':');
        out.append(std::to_string(finding.line));
        if (finding.column != noColumn) out.append(":").append(std::to_string(finding.column));
    }
    out.append(": ").append(severityWord(finding.severity)).append(": ").append(finding.text);
    return out;
}

void sortFindings(std::vector<Finding>& findings) {
    // Strings compare bytewise, so "game.txt" sorts before "img/..." and "sfx/...", and noLine (0)
    // sorts ahead of every numbered line of the same file.
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return std::tie(a.file, a.line) < std::tie(b.file, b.line);
    });
}

std::string summaryLine(const Findings& findings) {
    // Notes are left out of the summary.
    std::string out = counted(findings.count(Severity::Error), "error");
    out.append(", ").append(counted(findings.count(Severity::Warning), "warning"));
    return out;
}

std::string quoted(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        // Backslash is escaped too, so "\x41" in the output can only come from a byte: a tab
        // becomes \x09 and a backslash becomes \x5C.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out + "\"";
}

}  // namespace drusk::check
