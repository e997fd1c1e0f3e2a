/*
 * Checks that descriptionText turns a description's bytes, whether UTF-8 or code page 437, into
 * one trimmed paragraph. It also checks that readViewDescription reports an absent file, a read
 * file with its character count, a file cut at descriptionReadBytes, and a folder that gives no
 * text.
 */
#include "game/view_descriptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace drusk {
namespace {

TEST(DescriptionText, EitherEncodingAsOneParagraph) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"plain ASCII", "A hall.", "A hall."},
        {"lines joined, blanks trimmed", "  A hall\r\nwith  a\tdoor.\r\n\r\n",
         "A hall with a door."},
        {"UTF-8 kept", "Caf\xC3\xA9 \xE2\x80\x94 ok", "Caf\xC3\xA9 \xE2\x80\x94 ok"},
        {"UTF-8 byte-order mark dropped", "\xEF\xBB\xBFHall", "Hall"},
        {"code page 437 read as the game's own", "Caf\x82 \xDB", "Caf\xC3\xA9 \xE2\x96\x88"},
        {"only blanks", " \r\n\t", ""},
    };
    // The case name streamed after the check tells which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(descriptionText(c.bytes), c.text) << c.name;
}

TEST(ReadViewDescription, AbsentReadAndCut) {
    testing::TempDir dir;
    EXPECT_EQ(readViewDescription(dir.path() + "/img/0_0_n.txt").status, DescriptionStatus::Absent);

    // The trailing newline is trimmed, leaving five bytes that hold three characters.
    ViewDescription read = readViewDescription(dir.write("img/0_0_n.txt", "\xC3\xA9t\xC3\xA9\n"));
    EXPECT_EQ(read.status, DescriptionStatus::Read);
    EXPECT_EQ(read.text, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(read.characters, 3u) << "characters, not bytes";
    EXPECT_FALSE(read.cut);

    // An all-'a' file four times the read limit. With no blanks to trim, the text keeps exactly
    // the bytes read.
    ViewDescription huge =
        readViewDescription(dir.write("img/0_0_w.txt", std::string(descriptionReadBytes * 4, 'a')));
    EXPECT_EQ(huge.status, DescriptionStatus::Read);
    EXPECT_TRUE(huge.cut);
    EXPECT_EQ(huge.text.size(), descriptionReadBytes) << "no more is read than that";

    // Absent here, unreadable where the system refuses to open a folder as
    // a file: either way there are no words to hear.
    std::filesystem::create_directories(dir.path() + "/img/0_0_s.txt");
    ViewDescription folder = readViewDescription(dir.path() + "/img/0_0_s.txt");
    // Either Absent or an unreadable status passes, as long as it is not Read.
    EXPECT_NE(folder.status, DescriptionStatus::Read) << "a folder is no description";
    EXPECT_EQ(folder.text, "");
}

}  // namespace
}  // namespace drusk
