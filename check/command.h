// The drusk-check command: its arguments, its output and its exit status.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace drusk::check {

inline constexpr int exitClean = 0;        // no errors (warnings and notes allowed)
inline constexpr int exitErrors = 1;       // at least one error
inline constexpr int exitUncheckable = 2;  // no castle to check, or bad arguments

// Runs the checker as the program does, writing findings to `out` and
// reasons it cannot go on to `err`; returns the exit status. Opens the
// screen in memory for the time it runs.
int runCheck(const std::vector<std::string>& arguments, FILE* out, FILE* err);

// The --help text.
std::string usageText();

}  // namespace drusk::check
