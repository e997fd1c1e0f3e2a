// Where the data files lie, whether they can be read, and how the program
// reports a fatal problem and ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "textin/status.h"

namespace drusk {

// The directory holding the running program, without a trailing separator
// (empty for a program directly in the root directory). When the system
// cannot tell the program's path, says so on standard error and ends the
// program with exitFatal.
std::string assetRoot();

// The running program's own path (UTF-8); false with errno set when the
// system cannot tell it.
bool programPath(std::string& path);

// Where the last directory separator of a path stands, npos for none: "/",
// and on Windows, which takes both, "\" as well.
size_t lastPathSeparator(const std::string& path);

// True when the file can be opened for reading; anything but a regular file
// (a directory, a FIFO, a device) answers false. `openError`, when given,
// tells a false answer for a file that may well be there (the system's error
// number: no descriptor left, no right to read) from one for no file (0).
bool fileExists(const std::string& path, int* openError = nullptr);

// Writes the message and a CR LF line end to the console: standard output,
// or whatever console an open display has installed. Where there is neither
// (Windows, started from Explorer) the message shows in a box, which has
// room for the details too: a line or two after the message, telling the
// player what to do about it. The console gets the message alone.
void printLine(const std::string& message, const std::string& details = {});

// Writes the line and an LF to standard error, for a player who started the
// game from a terminal; never fails.
void writeErrorLine(const std::string& line);

// Has the C library write stdout and stderr byte for byte, for a report
// that must be the same bytes everywhere: Windows' text mode would end its
// lines in CR LF; elsewhere they are so already.
void writeStandardStreamsAsBytes();

// How writeToConsole went.
enum class ConsoleWrite : uint8_t {
    NotConsole,  // nothing written: the stream is no console (or the text
                 // no UTF-8), and its bytes go out as they are
    Written,
    Failed,
};

// Writes UTF-8 text to a stream that is a Windows console as its
// characters: a console reads bytes in its own code page (437 and the
// like), which would garble every accented name. NotConsole everywhere
// else, terminals taking the bytes as they are.
ConsoleWrite writeToConsole(std::FILE* stream, const std::string& text);

// Runs the registered clean-up actions, newest first, then ends the process;
// within a bounded time (shutDownBoundMs in textin/stop_request.h) even if
// an action never returns.
[[noreturn]] void endProgram(int status);

// True once endProgram has begun: whatever the clean-up leaves open goes
// with the process moments later.
bool programEnding();

using CleanupAction = void (*)();
inline constexpr int maxCleanupActions = 16;
// Ok, or NotAllowed when the table is full.
StatusCode addCleanupAction(CleanupAction action);

// The console that printLine writes to; null restores standard output.
using ConsoleSink = void (*)(const std::string& message);
void setConsoleSink(ConsoleSink sink);

// Exit statuses of the program.
inline constexpr int exitNormal = 0;
inline constexpr int exitFatal = 1;

}  // namespace drusk
