/*
 * These tests cover FieldReader, which reads a text file as comma- and blank-separated fields. Its
 * reads return integers, strings, the rest of a line, end-of-file, counted lines and capped
 * rest-of-line reads with a LineTally. The reader keeps its position between calls, so the order
 * of reads decides what each one returns. expectReads turns a byte string plus a list of Steps
 * into one such sequence. integerFieldValue and integerFieldIsExact check how field text becomes a
 * number, apart from any file.
 */
#include "textin/field_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <variant>
#include <vector>

#include "temp_dir.h"
#include "textin/stop_request.h"

namespace drusk {
namespace {

using testing::TempDir;

enum class Read { Integer, String, RestOfLine, AtEnd };

// expected must hold int32_t for Integer, std::string for String and RestOfLine, and bool for
// AtEnd. A mismatch makes std::get throw, and the helper builders below keep each kind paired with
// its type.
struct Step {
    Read read;
    std::variant<int32_t, std::string, bool> expected;
};

// Opens a file holding the bytes and applies the reads in order.
void expectReads(const std::string& bytes, const std::vector<Step>& steps) {
    // Each call writes into its own TempDir. An ASSERT failure here returns from this helper only,
    // not from the calling test.
    TempDir dir;
    FieldReader reader;
    ASSERT_EQ(open(reader, dir.write("f.txt", bytes)), 0);
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("read " + std::to_string(i));
        const Step& step = steps[i];
        switch (step.read) {
            case Read::Integer:
                EXPECT_EQ(readIntegerField(reader), std::get<int32_t>(step.expected));
                break;
            case Read::String:
                EXPECT_EQ(readStringField(reader), std::get<std::string>(step.expected));
                break;
            case Read::RestOfLine:
                EXPECT_EQ(readRestOfLine(reader), std::get<std::string>(step.expected));
                break;
            case Read::AtEnd:
                EXPECT_EQ(atEndOfFile(reader), std::get<bool>(step.expected));
                break;
        }
    }
    close(reader);
}

Step integer(int32_t v) {
    return {Read::Integer, v};
}
Step string(std::string s) {
    return {Read::String, std::move(s)};
}
Step rest(std::string s) {
    return {Read::RestOfLine, std::move(s)};
}
Step atEnd(bool b) {
    return {Read::AtEnd, b};
}

// Traced: "1, 2 ,3" gives 1, 2 and 3, and atEnd is still false. In "  4 5,,6" a blank also ends a
// field, giving 4 and 5; the empty field between the commas reads 0, then 6. The quoted "7" reads
// 7, "8.5" rounds to 8 and "&H1F" is 31. "world " keeps its trailing blank, the quoted "a, b"
// keeps its comma, and the x after the closing quote is its own field. Rest-of-line reads keep
// inner commas and blanks but drop the CR LF.
TEST(FieldReader, WorkedExample) {
    const std::string file =
        "1, 2 ,3\r\n"
        "  4 5,,6\r\n"
        "\"7\",  8.5  , &H1F\r\n"
        "Hello, world ,\"a, b\" x\r\n"
        "next line\r\n"
        "9,rest of, line \r\n";
    expectReads(file, {integer(1), integer(2), integer(3), atEnd(false), integer(4), integer(5),
                       integer(0), integer(6), integer(7), integer(8), integer(31), string("Hello"),
                       string("world "), string("a, b"), string("x"), rest("next line"), integer(9),
                       rest("rest of, line "), atEnd(true)});
}

// Reads past the end do not fail: they give 0 and empty strings.
TEST(FieldReader, EmptyFileIsAtEndAndReadsNothing) {
    expectReads("", {atEnd(true), integer(0), string(""), rest(""), atEnd(true)});
}

// Each read consumes one empty line: the integer read gives 0, the string read gives "", and 7
// comes from the third line.
TEST(FieldReader, LineWithOnlyALineEnd) {
    expectReads("\n\n7\n", {integer(0), string(""), integer(7), atEnd(true)});
}

// Among these: a BOM is not skipped, so the first field reads 0. Doubled quotes end one field and
// start the next instead of escaping a quote. A NUL cuts the string value, but the field still
// runs on to its comma.
TEST(FieldReader, FieldBoundaries) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"sign apart from its digits is two fields", "- 7\n", {integer(0), integer(7)}},
        {"closing quote does not end an integer field", "\"12\"34\n", {integer(1234)}},
        {"lone CR ends fields", "1\r2\r", {integer(1), integer(2), atEnd(true)}},
        {"byte-order mark is part of the first field",
         "\xEF\xBB\xBF"
         "6\n",
         {integer(0)}},
        {"waiting byte comes first for rest of line", "5 abc\n", {integer(5), rest("abc")}},
        {"blanks before comma belong to it", "1 , 2\n", {integer(1), integer(2)}},
        {"string keeps inner and trailing blanks", "  world ,x\n", {string("world "), string("x")}},
        {"two quotes do not escape", "\"ab\"\"cd\"\n", {string("ab"), string("cd")}},
        {"quote inside a field is ordinary", "ab\"c,1\"2\n", {string("ab\"c"), integer(1)}},
        {"line end closes quotes", "\"abc\ndef\n", {string("abc"), string("def")}},
        {"tab is a blank", "\t3\t4\n", {integer(3), integer(4)}},
        {"comma after rest of line stays", "1,  a,b\n", {integer(1), rest("  a,b")}},
        {"last line without line end", "1,2", {integer(1), integer(2), atEnd(true)}},
        {"rest of line drops one final CR", "abc\r", {rest("abc"), atEnd(true)}},
        {"NUL ends a string value", std::string("ab\0cd,5\n", 8), {string("ab"), integer(5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectReads(c.bytes, c.steps);
    }
}

// In the first file, atEnd is false before the Ctrl-Z because a line end came first. The next
// integer read then finds no text, gives 0 and reaches the end, and the "2" line is never read.
// The second file shows that a Ctrl-Z also cuts a rest-of-line read in the middle of a line.
TEST(FieldReader, CtrlZEndsTheText) {
    expectReads(
        "1\n\x1A"
        "2\n",
        {integer(1), atEnd(false), integer(0), atEnd(true), string("")});
    expectReads(
        "ab\x1A"
        "cd\n",
        {rest("ab"), atEnd(true)});
}

// A final empty or blanks-only line keeps atEnd false until a read consumes it.
TEST(FieldReader, TrailingEmptyLineKeepsEndOfFileFalse) {
    expectReads("1\n\n", {integer(1), atEnd(false), rest(""), atEnd(true)});
    expectReads("1\n  ", {integer(1), atEnd(false), string(""), atEnd(true)});
}

// The run of nines exceeds the integer field limit. The first field is cut and reads -1, and the
// "123" past the cut is read as a field of its own.
TEST(FieldReader, IntegerFieldLimitCutsTheField) {
    std::string digits(67, '9');
    expectReads(digits + "123\n", {integer(-1), integer(123), atEnd(true)});
}

// 4096 bytes are kept as one string, and the "bc" beyond that limit becomes the next field.
TEST(FieldReader, StringFieldLimitCutsTheField) {
    std::string text(4096, 'a');
    expectReads(text + "bc,d\n", {string(text), string("bc"), string("d")});
}

// The file is 33,890 bytes. Each loop reads the number and then consumes the comma and CR LF with
// a rest-of-line read that must be empty, so any slip where a line spans a refill shows up as a
// wrong number.
TEST(FieldReader, LongFileCrossesBufferBoundaries) {
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += std::to_string(i) + ",\r\n";
    TempDir dir;
    FieldReader reader;
    ASSERT_EQ(open(reader, dir.write("long.txt", bytes)), 0);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(readIntegerField(reader), i);
        ASSERT_EQ(readRestOfLine(reader), "");
    }
    EXPECT_TRUE(atEndOfFile(reader));
    close(reader);
}

// A game file of a gigabyte takes seconds to read; a stop signal is not
// kept waiting that long.
// Lines as the reader counts them, so a tool pointing at a line and the
// reader can never disagree.
TEST(FieldReader, CountedLinesFollowTheReadersLineRules) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    // Covered cases: CR LF and lone CR each end a line, CR CR LF yields an empty line, a Ctrl-Z
    // ends the text, and a last line without a line end still counts. An empty file yields no
    // lines.
    const std::vector<Case> cases = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\r\r\nc", {"a", "b", "", "c"}},
        {"a\n\x1A"
         "b\nc\n",
         {"a"}},
        {"", {}},
        {"\n\n", {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        TempDir dir;
        FieldReader reader;
        ASSERT_EQ(open(reader, dir.write("f.txt", c.bytes)), 0);
        std::vector<std::string> lines;
        std::string line;
        int64_t length = 0;
        for (;;) {
            // The line about to be read is the one field reads stand on.
            int64_t number = currentLine(reader);
            // 100 is the number of bytes kept in line, while length reports the whole line.
            if (!readCountedLine(reader, 100, line, length)) break;
            EXPECT_EQ(number, static_cast<int64_t>(lines.size()) + 1);
            EXPECT_EQ(length, static_cast<int64_t>(line.size()));
            lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines);
        close(reader);
    }
    // A line longer than what is kept: the rest is skipped, its length told.
    TempDir dir;
    FieldReader reader;
    ASSERT_EQ(open(reader, dir.write("f.txt", std::string(10000, 'x') + "\nend")), 0);
    std::string line;
    int64_t length = 0;
    // Only 16 bytes are kept, but all 10000 are passed over, so the next call returns "end".
    ASSERT_TRUE(readCountedLine(reader, 16, line, length));
    EXPECT_EQ(line, std::string(16, 'x'));
    EXPECT_EQ(length, 10000);
    ASSERT_TRUE(readCountedLine(reader, 16, line, length));
    EXPECT_EQ(line, "end");
    EXPECT_FALSE(readCountedLine(reader, 16, line, length));
    close(reader);
}

// The stop is requested before any reading. Fetching the file's bytes must serve it, exiting with
// code 5 and writing exactly the message to stderr. _exit(3) marks a failed open so it cannot pass
// as the expected exit. The threadsafe style runs the death test in a freshly started copy of the
// test binary.
TEST(FieldReaderDeathTest, AStopRequestIsServedWhenMoreOfTheFileIsFetched) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static constexpr StopRequest stop = {5, "stopped while reading"};
    TempDir dir;
    std::string path = dir.write("game.txt", "1,2,3\n");
    EXPECT_EXIT(
        {
            FieldReader reader;
            if (open(reader, path) != 0) _exit(3);
            requestStop(stop);
            readIntegerField(reader);
            _exit(4);  // read on as if nothing had been asked
        },
        ::testing::ExitedWithCode(5), "^stopped while reading\n$");
}

// open returns 0 on success and 2 for a missing path or a directory. It returns 1 when the reader
// already has a file open, which stays readable from where it was. After close, the same reader
// can open a file again.
TEST(FieldReader, OpenResults) {
    TempDir dir;
    FieldReader reader;
    EXPECT_EQ(open(reader, dir.path() + "/missing.txt"), 2);
    EXPECT_EQ(open(reader, dir.path()), 2);  // a directory cannot be read as text
    std::string first = dir.write("a.txt", "1\n");
    std::string second = dir.write("b.txt", "2\n");
    ASSERT_EQ(open(reader, first), 0);
    EXPECT_EQ(open(reader, second), 1);  // the open file is left alone
    EXPECT_EQ(readIntegerField(reader), 1);
    close(reader);
    ASSERT_EQ(open(reader, second), 0);
    EXPECT_EQ(readIntegerField(reader), 2);
    close(reader);
}

// Fractions round half to even: 1.5 gives 2, 2.5 and 2.5e0 give 2, and 8.5 gives 8. Results
// outside int32 after rounding give INT32_MIN. &H, &O or a bare &, and &B read hex, octal and
// binary, wrapping to the low 32 bits (&H100000001 gives 1). Reading stops at the first byte that
// cannot continue the number, so "12abc" gives 12, "1e" gives 1 and "0x1.8" gives 0. A NUL also
// stops it.
TEST(IntegerFieldValue, KnownAnswers) {
    struct Case {
        std::string field;
        int32_t value;
    };
    const std::vector<Case> cases = {
        {"1e3", 1000},  // the reader turns 1d3 into 1e3
        {"1E3", 1000},
        {"1.5", 2},
        {"2.5e0", 2},
        {"-0.5", 0},
        {"0.5", 0},
        {"3.5", 4},
        {"-2.5", -2},
        {"8.5", 8},
        {"1e10", INT32_MIN},
        {"-1e10", INT32_MIN},
        {"2147483647.4", 2147483647},
        {"2147483647.5", INT32_MIN},
        {"-2147483648.5", INT32_MIN},
        {"0x1.8", 0},
        {"1e", 1},
        {"&H1F", 31},
        {"&h1f", 31},
        {"&17", 15},
        {"&O17", 15},
        {"&B101", 5},
        {"&HFFFFFFFF", -1},
        {"&H100000001", 1},
        {"&", 0},
        {"&Hz", 0},
        {"&HDD", 221},
        {"  12", 12},
        {"4294967295", -1},
        {"4294967296", -1},
        {"-4294967296", -1},
        {"2147483648", INT32_MIN},
        {"-2147483648", INT32_MIN},
        {"12abc", 12},
        {"-7", -7},
        {"+7", 7},
        {"abc", 0},
        {"", 0},
        {std::string(67, '9'), -1},
        {std::string("1\0"
                     "2",
                     3),
         1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(integerFieldValue(c.field), c.value) << "field: " << c.field;
    }
}

// Exact: the value is the number written. The rest read as some number
// too (see KnownAnswers), but not as the one an author would expect.
TEST(IntegerFieldValue, ExactOnlyWhenEveryByteIsPartOfTheNumberWritten) {
    struct Case {
        std::string field;
        bool exact;
    };
    // Exact needs digits valid for the radix, no fraction or exponent even when zero, and a value
    // in range. Blanks around the number are allowed, but not between digits. &HFFFFFFFF counts as
    // exact although its value is -1, while &H100000001 does not because it needs more than 32
    // bits.
    const std::vector<Case> cases = {
        {"0", true},           {"1", true},
        {"-7", true},          {"+7", true},
        {"  12", true},        {"12 ", true},
        {"2147483647", true},  {"-2147483648", true},
        {"&H1F", true},        {"&h1f", true},
        {"&17", true},         {"&O17", true},
        {"&B101", true},       {"&HFFFFFFFF", true},
        {"", false},           {"  ", false},
        {"-", false},          {"abc", false},
        {"12abc", false},      {"1 2", false},
        {"1.5", false},        {"2.0", false},
        {"1e3", false},        {"&", false},
        {"&9", false},         {"&O8", false},
        {"&B2", false},        {"&Hz", false},
        {"&H1G", false},       {"&H100000001", false},
        {"2147483648", false}, {"-2147483649", false},
        {"4294967295", false}, {std::string("1\0", 2), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(integerFieldIsExact(c.field), c.exact) << "field: " << c.field;
    }
}

TEST(IntegerFieldValue, ExponentLetterDReadsAsE) {
    // In a decimal field d and D act as the exponent letter. In "&HDD" they stay hex digits,
    // giving 221.
    expectReads("1d3,1D3,&HDD\n", {integer(1000), integer(1000), integer(221)});
}

// A capped read keeps segments and bytes up to the cap, describes the whole
// line, and leaves the reader where the whole read would: the next line
// and the line count are the same.
TEST(CappedRestOfLine, KeepsUpToTheCapAndCountsTheWholeLine) {
    struct Case {
        const char* name;
        std::string line;  // then "\nnext\n"
        // The cap holds the separator, the most segments kept and the most bytes kept per segment.
        // For example, {'^', 2, 3} turns "abc^defgh^ij" into "abc^def": two segments, the second
        // cut to 3 bytes.
        LineCap cap;
        std::string kept;
        int64_t bytes;
        int64_t segments;
        std::vector<int64_t> segmentBytes;
        // carriageReturns counts CRs inside the line. The CR dropped before the line end is not
        // counted, as the "ab\rc\r" case shows.
        int64_t carriageReturns;
    };
    // 1 << 20 is 1,048,576 bytes.
    const std::string mebibyte(1 << 20, 'a');
    const Case cases[] = {
        {"within the cap", "ab^cd", {'^', 4, 10}, "ab^cd", 5, 2, {2, 2}, 0},
        {"segments and bytes cut", "abc^defgh^ij", {'^', 2, 3}, "abc^def", 12, 3, {3, 5, 2}, 0},
        {"the separator after the last kept segment is dropped",
         "a^b^c",
         {'^', 2, 5},
         "a^b",
         5,
         3,
         {1, 1, 1},
         0},
        {"a lone CR is kept, the CR before the line end is not",
         "ab\rc\r",
         {'^', 1, 10},
         "ab\rc",
         4,
         1,
         {4},
         1},
        {"keeping nothing still counts", "x^y\rz", keepNothing, "", 5, 1, {5}, 1},
        {"a mebibyte line keeps its first characters",
         mebibyte + "^b",
         {'^', 10, 80},
         mebibyte.substr(0, 80) + "^b",
         (1 << 20) + 2,
         2,
         {1 << 20, 1},
         0},
        {"carets past the cap",
         std::string(100, '^') + "x",
         {'^', 10, 80},
         std::string(9, '^'),
         101,
         101,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The case line is the second line, so both readers first pass "first", one by a whole
        // read and one by a read that keeps nothing.
        std::string path = dir.write("f.txt", "first\n" + c.line + "\nnext\n");
        FieldReader whole, capped;
        ASSERT_EQ(open(whole, path), 0);
        ASSERT_EQ(open(capped, path), 0);
        readRestOfLine(whole);
        readRestOfLine(capped, keepNothing);
        // A read that keeps nothing must still advance the line count exactly as the whole read
        // does.
        EXPECT_EQ(currentLine(capped), currentLine(whole));
        std::string all = readRestOfLine(whole);
        LineTally tally;
        EXPECT_EQ(readRestOfLine(capped, c.cap, &tally), c.kept);
        // The tally describes the whole line, so its byte count equals the length of the uncapped
        // read.
        EXPECT_EQ(tally.bytes, static_cast<int64_t>(all.size()));
        EXPECT_EQ(tally.bytes, c.bytes);
        EXPECT_EQ(tally.segments, c.segments);
        for (size_t i = 0; i < c.segmentBytes.size(); ++i)
            EXPECT_EQ(tally.segmentBytes[i], c.segmentBytes[i]) << "segment " << i;
        EXPECT_EQ(tally.carriageReturns, c.carriageReturns);
        EXPECT_EQ(currentLine(capped), currentLine(whole));
        // Both readers must land on "next" and then on the end, which shows the capped read
        // consumed exactly one line.
        EXPECT_EQ(readRestOfLine(capped, {'^', 1, 10}), "next");
        EXPECT_EQ(readRestOfLine(whole), "next");
        EXPECT_TRUE(atEndOfFile(capped));
        close(whole);
        close(capped);
    }
}

// The text ends at Ctrl-Z and at the end of the file, also while nothing
// of the line is kept.
TEST(CappedRestOfLine, EndsWhereTheTextEnds) {
    // One tail puts a Ctrl-Z and more text after the line; the other ends the file there. In both,
    // the reader keeps "aa", tallies all 100000 bytes, drops and does not count the final CR, and
    // reaches the end without reading "def".
    for (const char* tail : {"\x1A"
                             "def\n",
                             ""}) {
        TempDir dir;
        FieldReader reader;
        ASSERT_EQ(open(reader, dir.write("f.txt", std::string(100000, 'a') + "\r" + tail)), 0);
        LineTally tally;
        EXPECT_EQ(readRestOfLine(reader, {'^', 1, 2}, &tally), "aa");
        EXPECT_EQ(tally.bytes, 100000);
        EXPECT_EQ(tally.carriageReturns, 0);
        EXPECT_TRUE(atEndOfFile(reader));
        close(reader);
    }
}

}  // namespace
}  // namespace drusk
