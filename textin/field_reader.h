// Reads the game description file field by field, front to back.
#pragma once

#include <cstdint>
#include <string>

#include "textin/status.h"

namespace drusk {

// Bytes an integer field and a string field may hold before they are cut.
inline constexpr int integerFieldLimit = 67;
inline constexpr int stringFieldLimit = 4096;
inline constexpr int fieldReaderBufferSize = 8192;

struct FieldReader {
    int fd = -1;
    int64_t size = 0;      // stored bytes, measured once at open
    int64_t position = 0;  // stored bytes consumed so far
    bool textEnded = false;
    int waiting = -1;      // the look-ahead byte, -1 when none waits
    int64_t lineEnds = 0;  // LF and lone CR bytes taken, for pointing at a line
    int bufferStart = 0;
    int bufferEnd = 0;
    unsigned char buffer[fieldReaderBufferSize];
};

// Ok opened; NotAllowed when already open or the size is unknown;
// CannotOpen when the file cannot be opened for reading. `openError` as for
// openDataFile: why a CannotOpen may not mean a missing file.
StatusCode open(FieldReader& reader, const std::string& path, int* openError = nullptr);
int32_t readIntegerField(FieldReader& reader);
std::string readStringField(FieldReader& reader);
std::string readRestOfLine(FieldReader& reader);

// The next line as the reader counts lines: an LF, a CR LF or a lone CR
// ends it, and Ctrl-Z ends the text. Keeps at most `keep` bytes of it in
// `line` and its whole length in `length`, so that a tool can go through a
// file line by line in memory bounded by what it keeps. False at the end of
// the text, where the last line without a line end still counts.
bool readCountedLine(FieldReader& reader, size_t keep, std::string& line, int64_t& length);

// What a capped rest-of-line read keeps of a line: cut into segments at
// `separator`, the first `segments` of them (at most maxKeptSegments), and
// the first `segmentBytes` bytes of each; what is kept is joined again by
// the separator. Memory then follows the cap, not the file.
inline constexpr int maxKeptSegments = 16;
struct LineCap {
    char separator = 0;
    int32_t segments = 0;
    int32_t segmentBytes = 0;
};
inline constexpr LineCap keepNothing{};

// The whole line a capped read went over, as readRestOfLine would return it.
struct LineTally {
    int64_t bytes = 0;
    int64_t segments = 1;  // one more than the separators (of a cap that keeps some)
    // The whole length of each of the first segments, separators not counted.
    int64_t segmentBytes[maxKeptSegments] = {};
    int64_t carriageReturns = 0;  // lone CRs inside the line
};

// readRestOfLine, keeping only what `cap` allows; the reader ends up where
// readRestOfLine would leave it. `tally`, when given, describes the whole line.
std::string readRestOfLine(FieldReader& reader, const LineCap& cap, LineTally* tally = nullptr);
bool atEndOfFile(const FieldReader& reader);
void close(FieldReader& reader);

// The bytes of the next integer field, before they are read as a number:
// readIntegerField is integerFieldValue of these.
std::string readIntegerFieldText(FieldReader& reader);

// The line, counted from 1, that the next read starts on; a field never
// spans lines, so this is also the line it stands on.
int64_t currentLine(const FieldReader& reader);

// The stored byte, counted from 0, that the next read starts on: the
// waiting byte's when one waits. Tools that rewrite part of a file cut it
// at these offsets.
int64_t currentOffset(const FieldReader& reader);

// The number an integer field's bytes stand for; exposed for testing.
int32_t integerFieldValue(const std::string& field);

// Whether integerFieldValue reads the field as the whole number written in
// it: decimal with an optional sign, or &H, &O, &B and & digits, every
// byte but blanks around it taken as part of the number, and nothing lost
// to 32 bits. False for empty text, fractions and exponents (rounded),
// text after the digits ("12abc" reads as 12), digits the base lacks ("&9"
// reads as 0) and numbers out of range.
bool integerFieldIsExact(const std::string& field);

}  // namespace drusk
