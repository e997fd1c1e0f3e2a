// How the findings reach the author: compiler-style text with the line of
// game.txt under each finding and a caret under its field, or JSON for
// editors and tools. Every byte that came from the castle is shown escaped.
#pragma once

#include <string>

#include "check/castle.h"
#include "check/findings.h"

namespace drusk::check {

enum class OutputFormat { Text, Json };

inline constexpr int allErrors = 0;

struct ReportStyle {
    // The castle's directory as given on the command line, with a slash, so
    // that an editor opens the files from where the command ran; "" for the
    // current directory.
    std::string prefix;
    bool colour = false;
    // Findings stop after this many errors (the summary counts them all);
    // allErrors for no limit.
    int maxErrors = allErrors;
    OutputFormat format = OutputFormat::Text;
};

// The whole report: every finding, then the summary line.
std::string reportText(const LoadedCastle& castle, const Findings& findings,
                       const ReportStyle& style);

// {"findings": [{"file", "line", "column", "severity", "code", "text",
// "help"}, ...], "errors", "warnings", "notes"}; docs/checker.md keeps
// the description.
std::string reportJson(const Findings& findings, const ReportStyle& style);

// Bytes that can do nothing to a terminal: printable ASCII and printable
// UTF-8 characters as they are; LF, CR and tab as \n, \r and \t; every
// other control byte, control character and byte of broken UTF-8 as \xNN.
std::string terminalSafe(const std::string& bytes);

}  // namespace drusk::check
