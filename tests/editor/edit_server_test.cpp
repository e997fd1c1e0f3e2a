// The editor server's pure parts: how names travel between the page and the
// folder, and which paths it writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/server/castle_paths.h"

namespace drusk::editserver {
namespace {

// A request target, whether splitRelativePath should accept it, and the segments expected when it
// does.
struct SplitCase {
    const char* target;
    bool plain;
    std::vector<std::string> parts;
};

// Percent escapes decode to raw bytes, so %E9 yields a single byte and is not turned into UTF-8.
// Rejected targets include an encoded slash, dot segments whether encoded or literal, a leading
// slash, empty segments, a trailing slash, an empty target, an encoded backslash or NUL, and
// escapes with one digit, non-hex digits or a bare % at the end.
TEST(EditServerPaths, RequestTargetsSplitIntoPlainNames) {
    const std::vector<SplitCase> cases = {
        {"game.txt", true, {"game.txt"}},
        {"img/0_0_n.bmp", true, {"img", "0_0_n.bmp"}},
        {"img/caf%E9.bmp", true, {"img", "caf\xE9.bmp"}},
        {"img/caf%c3%a9%20x.bmp", true, {"img", "caf\xC3\xA9 x.bmp"}},
        {"img%2F..%2Fgame.txt", false, {}},
        {"img/%2e%2e/game.txt", false, {}},
        {"img/../game.txt", false, {}},
        {"./game.txt", false, {}},
        {"/etc/passwd", false, {}},
        {"img//x.bmp", false, {}},
        {"img/", false, {}},
        {"", false, {}},
        {"img/a%5Cb.bmp", false, {}},
        {"img/a%00.bmp", false, {}},
        {"img/a%4.bmp", false, {}},
        {"img/a%zz.bmp", false, {}},
        {"img/a%", false, {}},
    };
    for (const SplitCase& c : cases) {
        std::vector<std::string> parts;
        EXPECT_EQ(splitRelativePath(c.target, parts), c.plain) << c.target;
        // Segments are compared only for accepted targets, so what a rejected call leaves in parts
        // is not part of the contract.
        if (c.plain) {
            EXPECT_EQ(parts, c.parts) << c.target;
        }
    }
}

// Letters, digits, '-', '_', '.', '~' and '/' pass through unchanged. Space, '+', '%', '#', '?'
// and bytes outside ASCII become uppercase %XX.
TEST(EditServerPaths, UrlsEncodeEveryByteButUnreservedAsciiAndSlashes) {
    EXPECT_EQ(urlOfPath("img/0_0_n.bmp"), "img/0_0_n.bmp");
    EXPECT_EQ(urlOfPath("img/caf\xE9.bmp"), "img/caf%E9.bmp");
    EXPECT_EQ(urlOfPath("sfx/a b+c~d-e.ogg"), "sfx/a%20b%2Bc~d-e.ogg");
    EXPECT_EQ(urlOfPath("img/%#?.bmp"), "img/%25%23%3F.bmp");
    // What the URL names is the name again.
    std::vector<std::string> parts;
    // A round trip: a name holding a raw non-UTF-8 byte and a space survives urlOfPath followed by
    // splitRelativePath.
    ASSERT_TRUE(splitRelativePath(urlOfPath("img/caf\xE9 \xFF.bmp"), parts));
    EXPECT_EQ(parts, (std::vector<std::string>{"img", "caf\xE9 \xFF.bmp"}));
}

// Valid UTF-8, including four-byte sequences, is shown as it is. Each byte of an invalid sequence
// is written as \xHH, and the escaped flag reports whether any escaping took place.
TEST(EditServerPaths, NamesForPeopleEscapeOnlyWhatIsNotUtf8) {
    struct Case {
        std::string name;
        std::string shown;
        bool escaped;
    };
    const std::vector<Case> cases = {
        {"game.txt", "game.txt", false},
        {"img/caf\xC3\xA9.bmp", "img/caf\xC3\xA9.bmp", false},
        {"img/\xF0\x9F\x8F\xB0.bmp", "img/\xF0\x9F\x8F\xB0.bmp", false},
        {"img/caf\xE9.bmp", "img/caf\\xE9.bmp", true},
        {"\xC0\xAF", "\\xC0\\xAF", true},                    // an overlong slash
        {"\xED\xA0\x80", "\\xED\\xA0\\x80", true},           // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", true},  // past U+10FFFF
        {"a\xC3", "a\\xC3", true},                           // cut short
    };
    for (const Case& c : cases) {
        // The flag starts as the opposite of the expected answer, so the test fails unless
        // nameForPeople actually sets it.
        bool escaped = !c.escaped;
        EXPECT_EQ(nameForPeople(c.name, escaped), c.shown);
        EXPECT_EQ(escaped, c.escaped) << c.shown;
    }
}

// Writable paths are a top-level game.txt or a single file directly under img or sfx. Dot-names,
// other top-level files, a bare folder, deeper nesting and any other folder are refused.
TEST(EditServerPaths, OnlyTheCastlesOwnFilesAreWritable) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"game.txt"}, true},
        {{"img", "0_0_n.bmp"}, true},
        {{"sfx", "door.ogg"}, true},
        {{"img", ".hidden"}, false},
        {{"notes.txt"}, false},
        {{"img"}, false},
        {{"img", "sub", "x.bmp"}, false},
        {{"web", "x.html"}, false},
    };
    for (const auto& [parts, writable] : cases) {
        // parts.back() names the failing case in the message.
        EXPECT_EQ(isWritablePath(parts), writable) << parts.back();
    }
}

}  // namespace
}  // namespace drusk::editserver
