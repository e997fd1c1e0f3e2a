#include "textin/field_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "textin/data_file.h"
#include "textin/stop_request.h"

namespace drusk {

namespace {

constexpr int endOfText = -1;
constexpr int lineFeed = 10;
constexpr int carriageReturn = 13;
constexpr int ctrlZ = 26;

bool isBlank(int b) {
    return b == ' ' || b == '\t';
}

// Makes sure at least one unread byte is in the buffer; false at the
// physical end or on a read error, which both count as the end of the text.
bool fillBuffer(FieldReader& r) {
    if (r.bufferStart < r.bufferEnd) return true;
    if (r.fd < 0) return false;
    // A game file of a gigabyte takes seconds to read; a stop signal that
    // came meanwhile is served here rather than after the whole file.
    serveStopRequest();
    ssize_t n;
    do {
        n = ::read(r.fd, r.buffer, sizeof r.buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    r.bufferStart = 0;
    r.bufferEnd = static_cast<int>(n);
    return true;
}

int rawPeek(FieldReader& r) {
    return fillBuffer(r) ? r.buffer[r.bufferStart] : endOfText;
}

int rawGet(FieldReader& r) {
    if (!fillBuffer(r)) return endOfText;
    ++r.position;
    return r.buffer[r.bufferStart++];
}

// One byte of text: CR LF arrives as LF, and Ctrl-Z ends the text for good.
int textByte(FieldReader& r) {
    if (r.textEnded) return endOfText;
    int b = rawGet(r);
    if (b == endOfText || b == ctrlZ) {
        r.textEnded = true;
        return endOfText;
    }
    if (b == carriageReturn && rawPeek(r) == lineFeed) b = rawGet(r);
    if (b == lineFeed || b == carriageReturn) ++r.lineEnds;
    return b;
}

// Every read starts with the byte left waiting by the previous one, if any.
int take(FieldReader& r) {
    if (r.waiting >= 0) {
        int b = r.waiting;
        r.waiting = -1;
        return b;
    }
    return textByte(r);
}

// After a CR that ended something: a following LF belongs to it, anything
// else is left for the next read.
void finishCarriageReturn(FieldReader& r) {
    int next = take(r);
    if (next != lineFeed && next != endOfText) r.waiting = next;
}

// What follows a field that did not end on its own delimiter: blanks, then
// one comma or line end; any other byte waits for the next read.
void consumeDelimiter(FieldReader& r, int b) {
    while (isBlank(b))
        b = take(r);
    if (b == ',' || b == lineFeed || b == endOfText) return;
    if (b == carriageReturn) {
        finishCarriageReturn(r);
        return;
    }
    r.waiting = b;
}

std::string readField(FieldReader& r, bool integerField) {
    const size_t limit = integerField ? integerFieldLimit : stringFieldLimit;
    std::string stored;
    int b = take(r);
    while (isBlank(b))
        b = take(r);

    bool inQuotes = false;
    bool ampersandSeen = false;
    for (;; b = take(r)) {
        if (b == endOfText) break;
        if (stored.size() >= limit) {
            consumeDelimiter(r, b);
            break;
        }
        if (b == lineFeed) break;
        if (b == carriageReturn) {
            finishCarriageReturn(r);
            break;
        }
        if (b == ',' && !inQuotes) break;
        if (b == '"') {
            if (inQuotes) {
                inQuotes = false;
                if (!integerField) {
                    consumeDelimiter(r, take(r));
                    break;
                }
                continue;
            }
            if (stored.empty()) {
                inQuotes = true;
                continue;
            }
        } else if (isBlank(b) && !inQuotes && integerField) {
            consumeDelimiter(r, b);
            break;
        }
        if (integerField && !ampersandSeen) {
            // The BASIC-style double exponent letter reads as e.
            if (b == 'd') b = 'e';
            if (b == 'D') b = 'E';
        }
        if (b == '&') ampersandSeen = true;
        stored.push_back(static_cast<char>(b));
    }
    return stored;
}

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int32_t floatingValue(const std::string& text) {
    // Only the prefix that fits the decimal grammar is handed to strtod, so
    // that its hexadecimal, infinity and NaN forms never come into play.
    size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.push_back(text[i++]);
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        number.push_back(c);
    }
    if (!digits) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent.push_back(text[j++]);
        size_t firstDigit = j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9')
            exponent.push_back(text[j++]);
        if (j > firstDigit) number += exponent;
    }
    double value = std::strtod(number.c_str(), nullptr);
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    // Halfway goes to the even neighbour, independent of the rounding mode.
    double below = std::floor(value);
    int64_t rounded = static_cast<int64_t>(below);
    double fraction = value - below;
    if (fraction > 0.5 || (fraction == 0.5 && (rounded & 1) != 0)) ++rounded;
    if (rounded < INT32_MIN || rounded > INT32_MAX) return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

bool onlyBlanksFrom(const std::string& text, size_t i) {
    for (; i < text.size(); ++i)
        if (!isBlank(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// The value of a whole-number field, and whether it is the number written:
// every byte but blanks at either end read as a digit of it, and nothing
// lost to the 32 bits.
struct IntegerReading {
    int32_t value = 0;
    bool exact = false;
};

IntegerReading readInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i == text.size()) return {};
    if (text.size() - i >= 2 && text[i] == '&') {
        char selector = text[i + 1];
        unsigned base = 8;
        size_t start = i + 1;
        if (selector == 'H' || selector == 'h') {
            base = 16, start = i + 2;
        } else if (selector == 'O' || selector == 'o') {
            start = i + 2;
        } else if (selector == 'B' || selector == 'b') {
            base = 2, start = i + 2;
        }
        uint32_t value = 0;
        bool wrapped = false;
        size_t j = start;
        for (; j < text.size(); ++j) {
            int d = digitValue(text[j]);
            if (d >= static_cast<int>(base)) break;
            wrapped = wrapped || value > (UINT32_MAX - static_cast<uint32_t>(d)) / base;
            value = value * base + static_cast<uint32_t>(d);
        }
        return {static_cast<int32_t>(value), j > start && !wrapped && onlyBlanksFrom(text, j)};
    }
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    size_t firstDigit = i;
    uint64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
        if (magnitude > UINT32_MAX) {
            // Past the largest magnitude the value is saturated, sign or not.
            return {-1, false};
        }
    }
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    uint64_t largest = negative ? uint64_t{1} << 31 : INT32_MAX;
    return {static_cast<int32_t>(bits),
            i > firstDigit && magnitude <= largest && onlyBlanksFrom(text, i)};
}

// A NUL byte ends the number, wherever it stands; fractions and exponents
// make it a decimal number read with rounding.
bool isNonIntegerText(const std::string& text) {
    for (char c : text) {
        if (c == '&') break;
        if (c == '.' || c == 'e' || c == 'E' || c == 'd' || c == 'D') return true;
    }
    return false;
}

}  // namespace

int32_t integerFieldValue(const std::string& field) {
    std::string text = field.substr(0, field.find('\0'));
    if (isNonIntegerText(text)) return floatingValue(text);
    return readInteger(text).value;
}

bool integerFieldIsExact(const std::string& field) {
    if (field.find('\0') != std::string::npos || isNonIntegerText(field)) return false;
    return readInteger(field).exact;
}

StatusCode open(FieldReader& reader, const std::string& path, int* openError) {
    if (openError) *openError = 0;
    if (reader.fd >= 0) return NotAllowed;
    int fd = openDataFile(path, openError);
    if (fd == noDataFile) return CannotOpen;
    uint64_t size = 0;
    if (!dataFileSize(fd, size)) {
        ::close(fd);
        return NotAllowed;
    }
    reader.fd = fd;
    reader.size = static_cast<int64_t>(size);
    reader.position = 0;
    reader.textEnded = false;
    reader.waiting = -1;
    reader.bufferStart = reader.bufferEnd = 0;
    return Ok;
}

int32_t readIntegerField(FieldReader& reader) {
    return integerFieldValue(readIntegerFieldText(reader));
}

std::string readIntegerFieldText(FieldReader& reader) {
    return readField(reader, true);
}

int64_t currentLine(const FieldReader& reader) {
    return reader.lineEnds + 1;
}

int64_t currentOffset(const FieldReader& reader) {
    // A waiting byte was taken from the file already; it is always one
    // stored byte, as an LF never waits.
    return reader.position - (reader.waiting >= 0 ? 1 : 0);
}

std::string readStringField(FieldReader& reader) {
    std::string field = readField(reader, false);
    size_t nul = field.find('\0');
    if (nul != std::string::npos) field.resize(nul);
    return field;
}

std::string readRestOfLine(FieldReader& reader) {
    std::string line;
    for (int b = take(reader); b != endOfText; b = take(reader)) {
        if (b == lineFeed) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        line.push_back(static_cast<char>(b));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool readCountedLine(FieldReader& reader, size_t keep, std::string& line, int64_t& length) {
    line.clear();
    length = 0;
    int b = take(reader);
    if (b == endOfText) return false;
    for (; b != endOfText && b != lineFeed && b != carriageReturn; b = take(reader)) {
        if (line.size() < keep) line.push_back(static_cast<char>(b));
        ++length;
    }
    return true;
}

namespace {

// Counts every byte of a line and keeps those the cap allows.
struct CappedLine {
    explicit CappedLine(const LineCap& c) : cap(c) {}
    const LineCap& cap;
    LineTally tally;
    std::string kept;
    int64_t segment = 0;
    int64_t segmentLength = 0;

    void closeSegment() {
        if (segment < maxKeptSegments) tally.segmentBytes[segment] = segmentLength;
    }

    // A cap that keeps nothing has no segments to tell apart.
    int separator() const {
        return cap.segments > 0 ? static_cast<unsigned char>(cap.separator) : endOfText;
    }

    // Nothing more of the present segment is kept.
    bool full() const { return segment >= cap.segments || segmentLength >= cap.segmentBytes; }

    void add(int b) {
        ++tally.bytes;
        if (b == carriageReturn) ++tally.carriageReturns;
        if (b == separator()) {
            closeSegment();
            ++segment;
            segmentLength = 0;
            if (segment < cap.segments) kept.push_back(static_cast<char>(b));
            return;
        }
        ++segmentLength;
        if (segment < cap.segments && segmentLength <= cap.segmentBytes)
            kept.push_back(static_cast<char>(b));
    }
};

// Counts, straight from the buffer, the bytes up to the next one that
// matters to a line whose present segment keeps nothing more: a line end,
// a CR, Ctrl-Z or a separator. A line of gigabytes passes in the time the
// file takes to read.
void skipUnkept(FieldReader& r, CappedLine& line) {
    if (r.waiting >= 0 || r.textEnded) return;
    const int separator = line.separator();
    while (fillBuffer(r)) {
        const unsigned char* from = r.buffer + r.bufferStart;
        const unsigned char* end = r.buffer + r.bufferEnd;
        const unsigned char* at = from;
        while (at < end && *at != lineFeed && *at != carriageReturn && *at != ctrlZ &&
               *at != separator)
            ++at;
        int n = static_cast<int>(at - from);
        r.bufferStart += n;
        r.position += n;
        line.tally.bytes += n;
        line.segmentLength += n;
        if (at < end) return;
    }
}

}  // namespace

std::string readRestOfLine(FieldReader& reader, const LineCap& cap, LineTally* tally) {
    CappedLine line{cap};
    // A CR is held back until the next byte: the one right before the line
    // end is not part of the line.
    bool crHeld = false;
    for (;;) {
        if (!crHeld && line.full()) skipUnkept(reader, line);
        int b = take(reader);
        if (b == endOfText || b == lineFeed) break;
        if (crHeld) line.add(carriageReturn);
        crHeld = b == carriageReturn;
        if (!crHeld) line.add(b);
    }
    line.closeSegment();
    line.tally.segments = line.segment + 1;
    if (tally) *tally = line.tally;
    return std::move(line.kept);
}

bool atEndOfFile(const FieldReader& reader) {
    if (reader.waiting >= 0) return false;
    return reader.position >= reader.size || reader.textEnded;
}

void close(FieldReader& reader) {
    if (reader.fd >= 0) ::close(reader.fd);
    reader.fd = -1;
    reader.size = reader.position = 0;
    reader.textEnded = false;
    reader.waiting = -1;
    reader.lineEnds = 0;
    reader.bufferStart = reader.bufferEnd = 0;
}

}  // namespace drusk
