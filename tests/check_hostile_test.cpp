// drusk-check against a hostile world, the real program started: a
// game.txt of fifty million line ends, file names and a castle path
// that hold terminal escapes and line ends, standard output on a full
// device, a preview into a full disk, files it may not read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "castle_writer.h"
#include "run_program.h"
#include "sanitizer_build.h"
#include "temp_dir.h"

namespace drusk {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::RunningProgram;
using testing::runProgram;
using testing::TempDir;

const std::string checker = DRUSK_CHECK_BINARY;

// The checker is built as the tests are; under a sanitizer its memory is
// the sanitizer's (shadow memory reserved up front), so limits and peaks
// say nothing of the checker's own.
constexpr bool memoryMeasurable = !testing::sanitizerBuild;

const std::string cleanCastle =
    "1,1,1,0,0,0\n0,0,1,0,0,0\n0,0,1,1,0,0\n0,0,0,0,0,0\n0,0,0,0,0,0\n0,0,0,0,0,0\n"
    "0,0,0,0,0,0\n0,0,0,0,0,0\n0,0,3\n' arrival\n0,0,e,_,-,Welcome.\n";

// Runs a shell command line in `dir`: the way to give the checker a limit
// (ulimit) or a redirection as an author's shell would.
ProgramRun shell(const std::string& dir, const std::string& command) {
    return runProgram("/bin/sh", dir, {}, 120, {"-c", command});
}

// 50 MB of line ends cost the checker no more than a short file:
// it keeps the lines findings point at, never every line.
TEST(CheckHostile, FiftyMillionLineEndsInBoundedMemory) {
    TempDir castle;
    ASSERT_TRUE(testing::writeCastle(castle.path(), cleanCastle));
    {
        std::ofstream out(castle.path() + "/game.txt", std::ios::app | std::ios::binary);
        std::string megabyte(1 << 20, '\n');
        for (int i = 0; i < 50; ++i)
            out << megabyte;
    }
    RunningProgram run(checker, castle.path(), {}, {castle.path()});
    ASSERT_NE(run.wait(120), -1) << run.err();
    EXPECT_NE(run.out().find("blank lines at the end of the file"), std::string::npos) << run.out();
    // About 20 MiB for a short file; 42 times the file was 2.1 GB.
    if (memoryMeasurable) {
        EXPECT_LT(run.peakMemoryKib(), 64 * 1024);
    }
}

// A long line under an address-space limit: refused or reported, never an
// abort.
TEST(CheckHostile, LongMessageUnderAnAddressLimit) {
    TempDir castle;
    ASSERT_TRUE(testing::writeCastle(castle.path(), cleanCastle));
    {
        std::ofstream out(castle.path() + "/game.txt", std::ios::app | std::ios::binary);
        out << "' long\n0,0,e,x,-,";
        std::string megabyte(1 << 20, 'x');
        for (int i = 0; i < 64; ++i)
            out << megabyte;
        out << "\n";
    }
    std::string limit = memoryMeasurable ? "ulimit -v 1000000; " : "";
    ProgramRun run = shell(castle.path(), limit + "exec " + checker + " .");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("message line 1 is 67108864 characters long"), std::string::npos)
        << run.out.substr(0, 2000);
    EXPECT_LT(run.out.size(), 4000u);
}

bool isSummaryAtEnd(const std::string& out) {
    return out.size() > 1 && out.back() == '\n' &&
           out.find(" warning", out.rfind('\n', out.size() - 2)) != std::string::npos;
}

// A message line the game's loader keeps whole, of more than the address
// limit allows (a sparse file costs nothing on disk): a reason and status
// 2, never an abort.
TEST(CheckHostile, LineLargerThanTheAddressLimit) {
    if (!memoryMeasurable) GTEST_SKIP() << "a sanitizer reserves the address space itself";
    TempDir castle;
    ASSERT_TRUE(testing::writeCastle(castle.path(), cleanCastle + "' huge\n0,0,e,x,-,"));
    fs::resize_file(castle.path() + "/game.txt",
                    fs::file_size(castle.path() + "/game.txt") + (600u << 20));
    std::ofstream(castle.path() + "/game.txt", std::ios::app) << "\n";
    ProgramRun run = shell(castle.path(), "ulimit -v 400000; exec " + checker + " .");
    // Ended by itself (an abort counts as -1); with the loader keeping the
    // whole line the reason is memory, with a loader that keeps only what
    // can be drawn the check goes through.
    EXPECT_GE(run.exitStatus, 0) << run.err;
    EXPECT_LE(run.exitStatus, 2) << run.err;
    if (run.exitStatus == 2) {
        EXPECT_NE(run.err.find("drusk-check: out of memory"), std::string::npos) << run.err;
    } else {
        EXPECT_TRUE(isSummaryAtEnd(run.out)) << run.out.substr(0, 2000);
    }
}

bool holdsControlBytes(const std::string& text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
    return false;
}

// Nothing the castle holds reaches the terminal as it is: an escape in a
// file name, the castle's path or a message shows as \x1B, a line end in a
// file name as \n, so no finding can be forged and the terminal is never
// retitled or cleared.
TEST(CheckHostile, UntrustedBytesPrintedEscaped) {
    TempDir parent;
    std::string dir = parent.path() + "/castle\x1B[2J\x1B]0;retitled\x07";
    fs::create_directories(dir);
    ASSERT_TRUE(testing::writeCastle(
        dir, cleanCastle + "' loud\n0,1,n,_,-,Red \x1B[31malert\x1B[0m and\rback.\n"));
    std::ofstream(dir + "/sfx/a\ngame.txt:1: error: forged finding") << "x";
    std::ofstream(dir + "/img/\x1B]0;retitled\x07\x1B[2J.bmp") << "x";
    for (const std::vector<std::string>& format :
         {std::vector<std::string>{}, std::vector<std::string>{"--format=json"}}) {
        std::vector<std::string> arguments = format;
        arguments.push_back(dir);
        ProgramRun run = runProgram(checker, parent.path(), {}, 60, arguments);
        EXPECT_FALSE(holdsControlBytes(run.out)) << run.out;
        EXPECT_FALSE(holdsControlBytes(run.err)) << run.err;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(line.rfind("game.txt:1: error: forged", 0), 0u) << line;
        // JSON escapes the backslash of each escape once more.
        if (!format.empty()) continue;
        EXPECT_NE(run.out.find("sfx/a\\ngame.txt:1: error: forged finding"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("castle\\x1B[2J\\x1B]0;retitled\\x07/"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("Red \\x1B[31malert"), std::string::npos) << run.out;
    }
}

// The findings lost to a full standard output are a failure, said on
// standard error.
TEST(CheckHostile, StandardOutputOnAFullDevice) {
    TempDir castle;
    ASSERT_TRUE(testing::writeCastle(castle.path(), cleanCastle));
    ProgramRun run = shell(castle.path(), "exec " + checker + " . > /dev/full");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("standard output: cannot be written (No space left on device)"),
              std::string::npos)
        << run.err;
}

// Every preview file that cannot be written is named, none is left
// half-written, and the others are written all the same. A file that is a
// link to /dev/full stands for a full disk.
TEST(CheckHostile, PreviewIntoAFullDisk) {
    TempDir castle, preview;
    ASSERT_TRUE(testing::writeCastle(castle.path(), cleanCastle + "' two\n0,1,n,_,-,Two.\n"));
    std::vector<std::string> full = {"event-01.png", "map.png", "index.html"};
    for (const std::string& name : full)
        fs::create_symlink("/dev/full", preview.path() + "/" + name);
    ProgramRun run =
        runProgram(checker, castle.path(), {}, 60, {"--preview", preview.path(), castle.path()});
    EXPECT_EQ(run.exitStatus, 2);
    for (const std::string& name : full) {
        EXPECT_NE(run.err.find(preview.path() + "/" + name +
                               ": cannot be written (No space left on device)"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(fs::symlink_status(preview.path() + "/" + name))) << name;
    }
    EXPECT_EQ(run.err.find("event-00.png"), std::string::npos) << run.err;
    EXPECT_GT(fs::file_size(preview.path() + "/event-00.png"), 0u);
}

// Runs the checker as a user without rights to what the owner made
// unreadable: nobody, when the tests run as root (who may read anything).
ProgramRun checkAsAnotherUser(const std::string& dir) {
    if (::geteuid() != 0) return runProgram(checker, dir, {}, 60, {dir});
    return runProgram("/usr/bin/setpriv", dir, {}, 60,
                      {"--reuid=65534", "--regid=65534", "--clear-groups", checker, dir});
}

// A file there but not readable is said to be so, not "missing".
TEST(CheckHostile, PermissionDeniedIsNotMissing) {
    TempDir parent;
    std::string dir = parent.path() + "/castle";
    ASSERT_TRUE(testing::writeCastle(dir, cleanCastle));
    for (const std::string& path : {parent.path(), dir, dir + "/img", dir + "/sfx"})
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir + "/img/0_0_n.bmp", fs::perms::owner_write);
    ProgramRun run = checkAsAnotherUser(dir);
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("img/0_0_n.bmp: error: the file is there but cannot be read "
                           "(Permission denied)"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("img/0_0_n.bmp: error: missing"), std::string::npos) << run.out;

    fs::permissions(dir + "/game.txt", fs::perms::owner_write);
    run = checkAsAnotherUser(dir);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("game.txt: cannot be read: Permission denied"), std::string::npos)
        << run.err;
}

// Something other than a file where a picture belongs is named for what it
// is, and the advice is to put the file there: no permission would help.
TEST(CheckHostile, NotAFileWhereAPictureBelongs) {
    struct Case {
        const char* what;
        bool (*make)(const std::string& path);
        const char* reason;
    };
    const Case cases[] = {
        {"a folder", [](const std::string& path) { return fs::create_directory(path); },
         "it is a directory"},
        {"a pipe", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; },
         "it is not a plain file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir parent;
        std::string dir = parent.path() + "/castle";
        ASSERT_TRUE(testing::writeCastle(dir, cleanCastle));
        const std::string view = dir + "/img/0_0_n.bmp";
        ASSERT_TRUE(fs::remove(view));
        ASSERT_TRUE(c.make(view));
        ProgramRun run = runProgram(checker, dir, {}, 60, {dir});
        EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
        EXPECT_NE(run.out.find(std::string("img/0_0_n.bmp: error: the file is there but cannot be "
                                           "read (") +
                               c.reason + ")"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("put the file itself at img/0_0_n.bmp"), std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("chmod"), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace drusk
