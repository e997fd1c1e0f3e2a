// The game as the Debian package lays it out, in a tree the package was
// unpacked into (DRUSK_INSTALLED_PREFIX, the tree's usr directory): started
// through games/drusk, it finds its castle through the links, shows the
// title picture, carries the icon that is installed for the desktop and the
// class of its menu entry, and plays. Run by ./test after the package is
// built.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game_window.h"
#include "png_file.h"
#include "run_program.h"
#include "screen/bitmap.h"
#include "screen/image.h"
#include "screen/screen.h"
#include "temp_dir.h"
#include "x11_session.h"

namespace drusk {
namespace {

using Clock = std::chrono::steady_clock;
using testing::X11Session;

constexpr int width = 640;
constexpr int height = 480;
constexpr uint32_t rgbMask = 0x00FFFFFF;
constexpr auto patience = std::chrono::seconds(30);

// The picture as the game's own loader reads it, as the window shows it.
std::vector<uint32_t> loadShownPicture(const std::string& path) {
    std::vector<uint32_t> pixels;
    if (openMemoryScreen(width, height, screenDepth, gameScreenPages, alphaPrimitives) != 0)
        return pixels;
    Image* image = createImage(width, height);
    if (loadBitmap(path, image) == Ok) {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                pixels.push_back(imageRow(image, y)[x] & rgbMask);
    }
    destroyImage(image);
    closeScreen();
    return pixels;
}

class InstalledGame : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tree = std::getenv("DRUSK_INSTALLED_PREFIX");
        ASSERT_TRUE(tree && *tree) << "DRUSK_INSTALLED_PREFIX names no unpacked package";
        prefix = tree;
        ASSERT_TRUE(x.ok()) << x.error();
    }

    bool waitForPicture(const std::vector<uint32_t>& picture, bool equal) {
        return testing::waitForPicture(window, picture, Clock::now() + patience, equal);
    }

    std::string prefix;
    X11Session x;
    testing::GameWindow window{&x};
};

TEST_F(InstalledGame, StartsThroughItsLinkShowsTheTitleWithItsIconAndPlays) {
    std::string program = prefix + "/games/drusk";
    ASSERT_TRUE(std::filesystem::is_symlink(program)) << program;
    EXPECT_TRUE(std::filesystem::read_symlink(program).is_relative());
    std::vector<uint32_t> title = loadShownPicture(prefix + "/share/games/drusk/img/titlecard.bmp");
    ASSERT_EQ(title.size(), static_cast<size_t>(width) * height);

    // Started from elsewhere: the castle is found beside the program.
    testing::TempDir elsewhere;
    testing::RunningProgram game(program, elsewhere.path(),
                                 {"DRUSK_SCREEN=sdl", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(testing::findGameWindow(window, Clock::now() + patience)) << game.err();
    ASSERT_TRUE(waitForPicture(title, true)) << "the title picture never showed\n" << game.err();

    testing::WindowIcon icon = x.windowIcon(window.id);
    ASSERT_GT(icon.width, 0) << "the window has no icon";
    std::string size = std::to_string(icon.width) + "x" + std::to_string(icon.height);
    testing::DecodedPng installed =
        testing::readPngFile(prefix + "/share/icons/hicolor/" + size + "/apps/drusk.png");
    ASSERT_EQ(installed.width, icon.width)
        << "no installed icon of the window icon's size " << size;
    EXPECT_EQ(icon.pixels, installed.pixels) << "the window's icon is not the desktop's";
    testing::WindowClass windowClass = x.windowClass(window.id);
    EXPECT_EQ(windowClass.name, "drusk");
    EXPECT_EQ(windowClass.className, "drusk");

    // Escape at the title starts play; in play it quits.
    ASSERT_TRUE(testing::focusGameWindow(window)) << x.error();
    ASSERT_TRUE(x.tapKey("Escape"));
    EXPECT_TRUE(waitForPicture(title, false)) << "play did not start";
    ASSERT_TRUE(x.tapKey("Escape"));
    EXPECT_EQ(game.wait(30), 0) << game.err();
}

}  // namespace
}  // namespace drusk
