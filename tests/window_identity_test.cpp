// What desktops know the game's window by, read back from the X server:
// the icon compiled into the program and the class of its menu entry,
// whatever the program file is called (here, the test's own name).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "screen/screen.h"
#include "screen/window_icon.h"
#include "x11_session.h"

namespace drusk {
namespace {

using testing::X11Session;
using testing::XWindowId;

constexpr auto iconPollPeriod = std::chrono::milliseconds(20);

class WindowIdentity : public ::testing::TestWithParam<uint32_t> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(session.ok()) << session.error();
        unsetenv("SDL_VIDEO_X11_WMCLASS");
        ASSERT_EQ(openWindowScreen(gameScreenWidth, gameScreenHeight, screenDepth, gameScreenPages,
                                   GetParam(), anyRefreshRate),
                  0);
        title = currentScreen()->title;
        window = session.waitForWindow(title);
        ASSERT_NE(window, 0u) << "no window titled " << title;
    }
    void TearDown() override { closeScreen(); }

    X11Session session;
    std::string title;
    XWindowId window = 0;
};

TEST_P(WindowIdentity, IconIsTheCompiledInPicture) {
    // The icon is set on the window after it is mapped, by the program's
    // own connection, which the server may serve after this one.
    testing::WindowIcon icon;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(testing::windowPatienceMs);
    while ((icon = session.windowIcon(window)).pixels.empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(iconPollPeriod);
    }
    ASSERT_EQ(icon.width, windowIconSize);
    ASSERT_EQ(icon.height, windowIconSize);
    std::vector<uint32_t> expected(windowIconPixels,
                                   windowIconPixels + windowIconSize * windowIconSize);
    EXPECT_EQ(icon.pixels, expected);
}

TEST_P(WindowIdentity, ClassIsTheMenuEntrysNameNotTheProgramFilesName) {
    ASSERT_NE(title, windowClassName);
    testing::WindowClass windowClass = session.windowClass(window);
    EXPECT_EQ(windowClass.name, windowClassName);
    EXPECT_EQ(windowClass.className, windowClassName);
}

INSTANTIATE_TEST_SUITE_P(BothForms, WindowIdentity,
                         ::testing::Values(fullScreen | alphaPrimitives, alphaPrimitives),
                         [](const auto& info) {
                             return std::string(info.param & fullScreen ? "FullScreen" : "Window");
                         });

}  // namespace
}  // namespace drusk
