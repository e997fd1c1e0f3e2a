// What the castle checker found: one finding per problem, each tied to a
// file of the castle and, in game.txt, to a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drusk::check {

enum class Severity { Error, Warning, Note };

// A map cell a finding is about, for marking it on the preview's map.
struct CellRef {
    int32_t column = -1;
    int32_t row = -1;
    bool valid() const { return column >= 0; }
};

inline constexpr int64_t noLine = 0;
inline constexpr const char* gameFileName = "game.txt";

inline constexpr int32_t noColumn = 0;

struct Finding {
    std::string file;       // relative to the castle: "game.txt", "img/3_2_w.bmp"
    int64_t line = noLine;  // in game.txt; noLine for findings about a whole file
    // The byte of the line the finding is about, counted from 1; noColumn
    // when it is about the whole line.
    int32_t column = noColumn;
    Severity severity = Severity::Error;
    // What kind of finding this is, in a few words joined by dashes
    // ("view-missing"): stable, for tools that read the JSON output.
    std::string code;
    std::string text;
    // The mend, with the corrected text where there is one; "" for none.
    std::string help;
    CellRef cell;
};

struct Findings {
    std::vector<Finding> list;

    // The new finding, for setting its column and help.
    Finding& add(std::string file, int64_t line, Severity severity, std::string code,
                 std::string text, CellRef cell = {});
    // A finding about game.txt.
    Finding& atLine(int64_t line, Severity severity, std::string code, std::string text,
                    CellRef cell = {});
    int count(Severity severity) const;
};

// "game.txt:15:7: error: TEXT", or "img/3_2_w.bmp: error: TEXT" without a
// line; the file's name after `prefix`.
std::string formatFinding(const Finding& finding, const std::string& prefix = "");

// "error", "warning", "note"
const char* severityWord(Severity severity);

// By file, then line; findings on the same line keep the order they were
// found in.
void sortFindings(std::vector<Finding>& findings);

// "N errors, M warnings"
std::string summaryLine(const Findings& findings);

// A byte string quoted for a finding: printable ASCII as it is, other
// bytes as \xNN.
std::string quoted(const std::string& bytes);

}  // namespace drusk::check
