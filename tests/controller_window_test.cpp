// Game controllers at the real window: SDL's virtual joysticks stand in for
// pads, plugged in and out while the screen is open, and their keys are
// read from the key queue as the game reads them.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "screen/keyboard.h"
#include "screen/screen.h"
#include "screen/sdl_controller.h"
#include "temp_dir.h"
#include "textin/program.h"
#include "virtual_pad.h"
#include "x11_session.h"

namespace drusk {
namespace {

using Clock = std::chrono::steady_clock;
using testing::VirtualPad;
using testing::X11Session;

const KeyString up = "\xFF\x48";
const KeyString right = "\xFF\x4D";
const KeyString enter = "\r";
const KeyString escape = "\x1B";

class ControllerWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { session = std::make_unique<X11Session>(); }
    static void TearDownTestSuite() { session.reset(); }

    void SetUp() override { ASSERT_TRUE(session->ok()) << session->error(); }
    void TearDown() override {
        closeScreen();
        // The next test must not find this window, on its way out, as its
        // own: the focus would never come to it.
        if (session->ok()) {
            EXPECT_TRUE(session->waitForNoWindow(testing::ownWindowTitle()))
                << "the window stays after closing";
        }
    }

    void open() {
        ASSERT_EQ(openWindowScreen(gameScreenWidth, gameScreenHeight, screenDepth, gameScreenPages,
                                   fullScreen | alphaPrimitives, anyRefreshRate),
                  0);
        testing::XWindowId window = session->waitForWindow(testing::ownWindowTitle());
        ASSERT_NE(window, 0u);
        // Like the keyboard, controllers speak to the window with the focus.
        ASSERT_TRUE(session->focus(window)) << session->error();
        while (!pollKey().empty()) {
        }
    }

    // The next key, waiting for it; "" when none comes in time.
    static KeyString nextKey(int timeoutMs = 20000) {
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            KeyString key = pollKey();
            if (!key.empty()) return key;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (Clock::now() < deadline);
        return {};
    }

    // Presses and lets go until the key arrives: a pad just plugged in is
    // opened by the window thread in its own time.
    static KeyString pressUntilKey(VirtualPad& pad, int button) {
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            pad.button(button, true);
            KeyString key = nextKey(200);
            pad.button(button, false);
            if (!key.empty()) return key;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    // Holds Back and takes keys until its Escape: whatever the pad gave
    // before (a press seen late, repeats) was queued before it. Back is let
    // go only then, since the window thread sees the pad's state when it
    // looks, not every change; Back does not repeat.
    static bool drainThroughBack(VirtualPad& pad) {
        pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
        KeyString key;
        do {
            key = nextKey();
        } while (!key.empty() && key != escape);
        pad.button(SDL_CONTROLLER_BUTTON_BACK, false);
        return key == escape;
    }

    static std::unique_ptr<X11Session> session;
};

std::unique_ptr<X11Session> ControllerWindow::session;

TEST_F(ControllerWindow, PadGivesCursorKeysEnterAndEscapeAndComesAndGoes) {
    open();
    auto pad = std::make_unique<VirtualPad>();  // plugged in while the screen is open
    ASSERT_TRUE(pad->ok()) << SDL_GetError();
    EXPECT_EQ(pressUntilKey(*pad, SDL_CONTROLLER_BUTTON_A), enter);
    ASSERT_TRUE(drainThroughBack(*pad));

    pad->button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(nextKey(), enter);
    pad->button(SDL_CONTROLLER_BUTTON_START, false);
    pad->button(SDL_CONTROLLER_BUTTON_BACK, true);
    EXPECT_EQ(nextKey(), escape);
    pad->button(SDL_CONTROLLER_BUTTON_BACK, false);

    // Held, the D-pad repeats; let go, it stops.
    pad->button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    EXPECT_EQ(nextKey(), up);
    EXPECT_EQ(nextKey(), up) << "the first repeat";
    EXPECT_EQ(nextKey(), up) << "the second repeat";
    pad->button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    ASSERT_TRUE(drainThroughBack(*pad));
    EXPECT_EQ(nextKey(2 * controllerRepeatDelayMs), "") << "no repeat after letting go";

    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    EXPECT_EQ(nextKey(), right);
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 0);

    // Unplugged and plugged in again: the new pad works like the first.
    pad.reset();
    pad = std::make_unique<VirtualPad>();
    ASSERT_TRUE(pad->ok()) << SDL_GetError();
    while (!pollKey().empty()) {
    }
    EXPECT_EQ(pressUntilKey(*pad, SDL_CONTROLLER_BUTTON_BACK), escape);
}

// SDL's virtual joysticks always come with a mapping of their own, so the
// other sources are checked by what SDL knows once the screen has opened:
// a mapping from SDL_GAMECONTROLLERCONFIG and one from gamecontrollerdb.txt
// beside the program, for two pads nobody else knows.
TEST_F(ControllerWindow, MappingsComeFromTheEnvironmentAndTheFileBesideTheProgram) {
    const std::string fileGuid = "03000000d5c10000f11e000000000000";
    const std::string environmentGuid = "03000000d5c10000e2a0000000000000";
    const std::string fileMapping = fileGuid + ",drusk file pad,a:b0,back:b1,platform:Linux,";
    const std::string environmentMapping =
        environmentGuid + ",drusk environment pad,a:b1,back:b0,platform:Linux,";
    std::string file = assetRoot() + "/gamecontrollerdb.txt";
    const std::string fileText = "# written by the test\n" + fileMapping + "\n";
    {
        FILE* out = std::fopen(file.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(fileText.c_str(), out);
        std::fclose(out);
    }
    // SDL reads the variable as its joysticks start, with the screen.
    setenv("SDL_GAMECONTROLLERCONFIG", environmentMapping.c_str(), 1);
    open();
    auto mappingOf = [](const std::string& guid) {
        char* mapping =
            SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(guid.c_str()));
        std::string text = mapping ? mapping : "";
        SDL_free(mapping);
        return text;
    };
    EXPECT_EQ(mappingOf(fileGuid), fileMapping);
    EXPECT_EQ(mappingOf(environmentGuid), environmentMapping);
    closeScreen();
    EXPECT_EQ(testing::readFile(file), fileText) << "the file is only read";
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    std::remove(file.c_str());
}

}  // namespace
}  // namespace drusk
