// The speech layer's parts that need no speech service: the setting, and
// a view's description read as one paragraph.
#include "speech/speech.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace drusk {
namespace {

using testing::TempDir;

TEST(Speech, TheSettingSaysOnOffOrLeavesItToTheDesktop) {
    EXPECT_EQ(speechStartFromSetting("on"), SpeechStart::On);
    EXPECT_EQ(speechStartFromSetting("off"), SpeechStart::Off);
    EXPECT_EQ(speechStartFromSetting(nullptr), SpeechStart::Desktop);
    EXPECT_EQ(speechStartFromSetting(""), SpeechStart::Desktop);
    EXPECT_EQ(speechStartFromSetting("yes"), SpeechStart::Desktop);
}

TEST(Speech, ADescriptionIsOneParagraph) {
    struct Case {
        std::string text;
        std::string paragraph;
    };
    const Case cases[] = {
        {"A hall.", "A hall."},
        {"A bare stone\nhall,   lit\r\nby torches.\n", "A bare stone hall, lit by torches."},
        {"\xEF\xBB\xBF  Marked \xC3\xA9.\t", "Marked \xC3\xA9."},
        {"\n\n \t", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(descriptionParagraph(c.text), c.paragraph);
    }
}

TEST(Speech, DescriptionsAreReadBoundedAndOnlyFromFiles) {
    TempDir dir;
    dir.write("short.txt", "A dark\nroom.\n");
    EXPECT_EQ(readDescription(dir.path() + "/short.txt"), "A dark room.");
    EXPECT_EQ(readDescription(dir.path() + "/none.txt"), "");
    EXPECT_EQ(readDescription(dir.path()), "") << "a folder is no description";

    // Longer than is read: cut at the last whole word within the limit.
    std::string words;
    while (words.size() < descriptionReadLimit * 2)
        words += "stone ";
    dir.write("long.txt", words);
    std::string paragraph = readDescription(dir.path() + "/long.txt");
    EXPECT_LE(paragraph.size(), descriptionReadLimit);
    EXPECT_GT(paragraph.size(), descriptionReadLimit - 8);
    EXPECT_EQ(paragraph.substr(paragraph.size() - 6), " stone");

    // One word longer than the limit is cut at a whole UTF-8 character.
    std::string accents;
    while (accents.size() < descriptionReadLimit + 8)
        accents += "\xC3\xA9";
    dir.write("accents.txt", "x" + accents);
    std::string cut = readDescription(dir.path() + "/accents.txt");
    EXPECT_EQ(cut.size() % 2, 1u) << "an odd byte count means a cut inside a character";
    EXPECT_EQ(cut.size(), descriptionReadLimit - 1);
}

TEST(Speech, KeysPassWhileSpeechHasNotStarted) {
    EXPECT_FALSE(takeSpeechKey(speechToggleKey));
    EXPECT_FALSE(takeSpeechKey(speechRepeatKey));
    EXPECT_FALSE(takeSpeechKey('a'));
}

}  // namespace
}  // namespace drusk
