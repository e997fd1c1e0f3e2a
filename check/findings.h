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

struct Finding {
    std::string file;       // relative to the castle: "game.txt", "img/3_2_w.bmp"
    int64_t line = noLine;  // in game.txt; noLine for findings about a whole file
    Severity severity = Severity::Error;
    std::string text;
    CellRef cell;
};

struct Findings {
    std::vector<Finding> list;

    void add(std::string file, int64_t line, Severity severity, std::string text,
             CellRef cell = {});
    // A finding about game.txt.
    void atLine(int64_t line, Severity severity, std::string text, CellRef cell = {});
    int count(Severity severity) const;
};

// "game.txt:15: error: TEXT", or "img/3_2_w.bmp: error: TEXT" without a line.
std::string formatFinding(const Finding& finding);

// By file, then line; findings on the same line keep the order they were
// found in.
void sortFindings(std::vector<Finding>& findings);

// "N errors, M warnings"
std::string summaryLine(const Findings& findings);

// A byte string quoted for a finding: printable ASCII as it is, other
// bytes as \xNN.
std::string quoted(const std::string& bytes);

}  // namespace drusk::check
