// Starts the built program the way a player would, from directories of our
// own making.
#include <gtest/gtest.h>

#include "run_program.h"
#include "temp_dir.h"

namespace drusk {
namespace {

using testing::TempDir;

TEST(DruskStart, WithoutGameFileSaysSoAndFails) {
    TempDir install, elsewhere;
    std::string program = install.path() + "/drusk";
    testing::copyExecutable(DRUSK_BINARY, program);
    auto run = testing::runProgram(program, elsewhere.path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "Can't locate game file!\r\n");
}

std::string emptyMap() {
    std::string map;
    for (int row = 0; row < 8; ++row)
        map += "0,0,0,0,0,0\n";
    return map + "0,0,0\n";
}

// Settings under which no display can be opened, even on a desktop.
const std::vector<std::string> noDisplay = {"DISPLAY=:987654",
                                            "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER", "DRUSK_SCREEN"};

TEST(DruskStart, FindsGameFileBesideItselfNotInTheWorkingDirectory) {
    TempDir install, elsewhere;
    std::string program = install.path() + "/drusk";
    testing::copyExecutable(DRUSK_BINARY, program);
    elsewhere.write("game.txt", emptyMap());
    auto missing = testing::runProgram(program, elsewhere.path(), noDisplay);
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.out, "Can't locate game file!\r\n");

    // With the game file beside the program it goes on to open the display.
    install.write("game.txt", emptyMap());
    auto run = testing::runProgram(program, elsewhere.path(), noDisplay);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("no display could be opened (tried: sdl)"), std::string::npos)
        << run.err;
}

TEST(DruskStart, MissingViewPictureIsReportedAndFails) {
    TempDir install;
    std::string program = install.path() + "/drusk";
    testing::copyExecutable(DRUSK_BINARY, program);
    std::string map = emptyMap();
    map[2 * 12 + 2 * 2] = '1';  // column 2, row 2
    install.write("game.txt", map);
    install.write("img/2_2_n.bmp", "not a picture, but it exists");
    auto run = testing::runProgram(program, install.path(), {"DRUSK_SCREEN=null"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, install.path() + "/img/2_2_w.bmp not found!\n");
    EXPECT_EQ(run.out, "") << "the message is drawn on the screen, not written to standard output";
}

// A 640 by 480 24-bit picture of one grey.
std::string greyPicture(int level) {
    auto le32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    std::string info =
        le32(40) + le32(640) + le32(480) + std::string("\1\0\x18\0", 4) + std::string(24, '\0');
    return "BM" + le32(0) + le32(0) + le32(54) + info +
           std::string(640 * 480 * 3, static_cast<char>(level));
}

TEST(DruskStart, MissingPictureWhilePicturesBeforeItAreStillDecoding) {
    // Rooms in the first 11 cells of the map, all pictures there but the
    // south view of the 11th room: the ones before it are still being
    // decoded when start-up stops at it, which must not change the end.
    TempDir install;
    std::string program = install.path() + "/drusk";
    testing::copyExecutable(DRUSK_BINARY, program);
    std::string map = emptyMap();
    for (int cell = 0; cell < 11; ++cell)
        map[static_cast<size_t>(cell / 6 * 12 + cell % 6 * 2)] = '1';
    install.write("game.txt", map);
    for (int cell = 0; cell < 11; ++cell) {
        // The file-name rule written out again on purpose, not taken from
        // viewPictureName: the program must find pictures named as authors
        // are told to name them.
        for (char facing : std::string("nwse")) {
            if (cell == 10 && (facing == 's' || facing == 'e')) continue;
            std::string name = "img/" + std::to_string(cell / 6) + "_" + std::to_string(cell % 6) +
                               "_" + facing + ".bmp";
            install.write(name, greyPicture(cell * 4 + 1));
        }
    }
    auto run = testing::runProgram(program, install.path(), {"DRUSK_SCREEN=null"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, install.path() + "/img/1_4_s.bmp not found!\n");
    EXPECT_EQ(run.out, "");
}

TEST(DruskStart, DirectoryNamedLikeTheGameFileIsNotOne) {
    TempDir install;
    std::string program = install.path() + "/drusk";
    testing::copyExecutable(DRUSK_BINARY, program);
    install.write("game.txt/inner", "");
    auto run = testing::runProgram(program, install.path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "Can't locate game file!\r\n");
}

}  // namespace
}  // namespace drusk
