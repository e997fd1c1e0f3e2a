// The speech layer's parts that need no speech service: the setting and
// the keys before speech starts. A view's description is the game's to
// read (tests/view_descriptions_test.cpp).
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

TEST(Speech, KeysPassWhileSpeechHasNotStarted) {
    EXPECT_FALSE(takeSpeechKey(speechToggleKey));
    EXPECT_FALSE(takeSpeechKey(speechRepeatKey));
    EXPECT_FALSE(takeSpeechKey('a'));
}

}  // namespace
}  // namespace drusk
