// Keyboard layouts on a real X server: the keys are pressed by key code,
// so the layout set with setxkbmap decides what they are, and the keys the
// window queues are read back as the game would.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "screen/keyboard.h"
#include "screen/screen.h"
#include "x11_session.h"

namespace drusk {
namespace {

using testing::X11Session;

// Key codes of the server's keyboard (evdev numbering): places on the
// keyboard, not characters.
constexpr unsigned escapeKeycode = 9;
constexpr unsigned digit0Keycode = 19;
constexpr unsigned digit3Keycode = 12;
constexpr unsigned qKeycode = 24;  // where US layouts have Q
constexpr unsigned yKeycode = 29;  // where US layouts have Y
constexpr unsigned mKeycode = 58;
constexpr unsigned f1Keycode = 67;
constexpr unsigned leftCtrlKeycode = 37;
constexpr unsigned leftAltKeycode = 64;
constexpr unsigned rightAltKeycode = 108;

const KeyString quitKey = "\xFF\x68";
const KeyString marker = "\x1B";

struct Press {
    std::vector<unsigned> held;
    unsigned key;
    std::vector<KeyString> expected;
};

struct Layout {
    const char* name;
    std::vector<Press> presses;
};

class KeyboardLayout : public ::testing::TestWithParam<Layout> {
  protected:
    static void SetUpTestSuite() {
        session = std::make_unique<X11Session>(1024, 768, X11Session::Server::Private);
    }
    static void TearDownTestSuite() { session.reset(); }

    void SetUp() override {
        ASSERT_TRUE(session->ok()) << session->error();
        ASSERT_TRUE(session->setKeyboardLayout(GetParam().name));
        ASSERT_EQ(openWindowScreen(gameScreenWidth, gameScreenHeight, screenDepth, gameScreenPages,
                                   fullScreen | alphaPrimitives, anyRefreshRate),
                  0);
        window = session->waitForWindow(testing::ownWindowTitle());
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(session->focus(window)) << session->error();
        while (!pollKey().empty()) {
        }
    }
    void TearDown() override {
        closeScreen();
        // The next case must not find this window, on its way out, as its
        // own: the focus would never come to it.
        if (session->ok()) {
            EXPECT_TRUE(session->waitForNoWindow(testing::ownWindowTitle()))
                << "the window stays after closing";
        }
    }

    std::vector<KeyString> keysUntilMarker() {
        std::vector<KeyString> keys;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            KeyString key = pollKey();
            if (key.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (key == marker) break;
            keys.push_back(key);
        }
        return keys;
    }

    static std::unique_ptr<X11Session> session;
    testing::XWindowId window = 0;
};

std::unique_ptr<X11Session> KeyboardLayout::session;

// Each press is followed by Escape, so what it queued is told apart from
// what the next one queues.
TEST_P(KeyboardLayout, RightAltIsAltGrWhereTheLayoutSaysSo) {
    for (const Press& press : GetParam().presses) {
        session->tapKeycode(press.key, press.held);
        session->tapKeycode(escapeKeycode);
        EXPECT_EQ(keysUntilMarker(), press.expected)
            << GetParam().name << ": key code " << press.key << " with " << press.held.size()
            << " held";
    }
}

const Layout layouts[] = {
    {"us",
     {
         {{}, qKeycode, {"q"}},
         // The right Alt is plain Alt here: with it nothing is typed.
         {{rightAltKeycode}, qKeycode, {}},
         {{rightAltKeycode}, f1Keycode, {}},
         {{leftAltKeycode}, f1Keycode, {}},
         // The X server keeps Ctrl+Alt+F1 for itself (switching the
         // terminal), so under X only AltGr+F1 reaches the game.
         {{leftCtrlKeycode, leftAltKeycode}, f1Keycode, {}},
         {{leftCtrlKeycode, rightAltKeycode}, f1Keycode, {}},
     }},
    {"de",
     {
         {{}, yKeycode, {"z"}},
         {{rightAltKeycode}, qKeycode, {"@"}},
         {{rightAltKeycode}, mKeycode, {"\xE6"}},  // the micro sign in code page 437
         {{rightAltKeycode}, f1Keycode, {quitKey}},
         {{leftAltKeycode}, qKeycode, {}},
         {{leftAltKeycode}, f1Keycode, {}},
         {{leftCtrlKeycode, leftAltKeycode}, f1Keycode, {}},
     }},
    {"fr",
     {
         {{}, qKeycode, {"a"}},
         {{rightAltKeycode}, digit0Keycode, {"@"}},
         {{rightAltKeycode}, digit3Keycode, {"#"}},
         {{rightAltKeycode}, f1Keycode, {quitKey}},
         {{leftAltKeycode}, f1Keycode, {}},
     }},
};

INSTANTIATE_TEST_SUITE_P(Layouts, KeyboardLayout, ::testing::ValuesIn(layouts),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace drusk
