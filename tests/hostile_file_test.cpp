// The real program on castles with one bad file each: FIFOs and devices
// where files belong, a directory as a picture, messages of 50 MB, numbers
// at and past the 32-bit limits, truncated and garbage pictures and sounds,
// run-length views two billion rows tall, messages and picture rows of
// gigabytes in sparse files, and a program path longer than the system
// allows; then the world around it: a sound device that never opens,
// threads and descriptors the system will not give, a small address space.
// Each either plays (its frames answer the keys and Escape ends it) or ends
// with its message, in seconds and in bounded memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "audio_support.h"
#include "castle_writer.h"
#include "formats/bmp_writer.h"
#include "game/view_pictures.h"
#include "game_window.h"
#include "run_program.h"
#include "sanitizer_build.h"
#include "temp_dir.h"

namespace drusk {
namespace {

using testing::flatTitleColour;
using testing::GameClock;
using testing::GameWindow;
using testing::RunningProgram;
using testing::TempDir;
using testing::X11Session;

constexpr uint32_t white = 0x00FFFFFF;
// The top-left pixel of the first character of the panel's first line (the
// W of the welcome line) and of its second line (only the event has one).
constexpr int firstLineX = 5, firstLineY = 405;
constexpr int secondLineX = 5, secondLineY = 413;
constexpr uint32_t viewColours[4] = {0x00208040, 0x00402080, 0x00804020, 0x00608060};

// A whole case, from the start of the program to its end, is far shorter
// on an idle machine; the limits leave room for a loaded one and for the
// sanitizer build.
constexpr auto caseTime = std::chrono::seconds(90);
// The largest file here is 50 MB; the game holds it once, and what the
// window and the sanitizers take comes on top.
constexpr long peakMemoryLimitKib = 1024 * 1024;

constexpr size_t hugeMessageBytes = 50u << 20;

constexpr int mapColumns = 6;
constexpr int lowerMapRows = 7;  // the rows below the start room's
const std::string emptyMapRow = "0,0,0,0,0,0\n";
const std::string fullMapRow = "1,1,1,1,1,1\n";

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// One room at column 0, row 0, entered facing east; turning left (north)
// there fires an event whose message has a second line, and plays a sound.
struct CastleText {
    std::string roomValue = "1";
    // Rooms below the first row are out of the player's reach: the steps
    // and turns here never leave row 0. The game loads their views all the
    // same.
    std::string lowerRows = repeated(emptyMapRow, lowerMapRows);
    std::string start = "0,0,3";
    std::string event = "0,0,n,_,boom,^Woo";
    std::string tail;  // bytes after the event line
};

std::string gameText(const CastleText& text) {
    std::string map = text.roomValue + ",0,0,0,0,0\n" + text.lowerRows;
    return map + text.start + "\n'\n" + text.event + "\n" + text.tail;
}

std::string flatPicture(uint32_t colour) {
    BmpFormat format;
    format.bitCount = 24;
    BmpPicture picture;
    EXPECT_TRUE(pictureFromColours(640, 480, std::vector<uint32_t>(640 * 480, 0xFF000000 | colour),
                                   format, picture));
    return encodeBmp(picture, format);
}

std::string viewName(int facing, int column = 0, int row = 0) {
    return viewPictureName(column, row, facing);
}

void writeCastle(const TempDir& dir, const CastleText& text) {
    dir.write("game.txt", gameText(text));
    for (int facing = 0; facing < 4; ++facing)
        dir.write(viewName(facing), flatPicture(viewColours[facing]));
    dir.write("img/titlecard.bmp", flatPicture(flatTitleColour));
    dir.write("img/gameover.bmp", flatPicture(0x00FF00FF));
    dir.write("sfx/castletheme.mo3", testing::beepModuleBytes());
    dir.write("sfx/boom.ogg", testing::toneOggBytes({}));
}

std::string garbage(size_t bytes, const std::string& start = "") {
    std::mt19937 random(12345);
    std::string text = start;
    while (text.size() < bytes)
        text.push_back(static_cast<char>(random()));
    return text;
}

// What is put where a file of the castle belongs.
void makeFifo(const TempDir& dir, const std::string& name) {
    std::string path = dir.path() + "/" + name;
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
}

void makeLink(const TempDir& dir, const std::string& name, const std::string& target) {
    std::string path = dir.path() + "/" + name;
    std::filesystem::remove(path);
    std::filesystem::create_symlink(target, path);
}

void makeDirectory(const TempDir& dir, const std::string& name) {
    std::string path = dir.path() + "/" + name;
    std::filesystem::remove(path);
    std::filesystem::create_directories(path + "/inside");
}

// Every view of the start room and of the full rows below it becomes one
// tall sparse run-length picture: hard links to a single file, so the
// castle costs 8 MiB of disk however many views it has.
void makeViewsTallSparse(const TempDir& dir) {
    BmpPicture picture;
    BmpFormat format;
    tallSparseRunLength(picture, format);
    std::string tall = dir.write("tall-sparse.bmp", encodeBmp(picture, format));
    auto link = [&](int column, int row) {
        for (int facing = 0; facing < 4; ++facing) {
            std::string view = dir.path() + "/" + viewName(facing, column, row);
            std::filesystem::remove(view);
            std::filesystem::create_hard_link(tall, view);
        }
    };
    link(0, 0);
    for (int row = 1; row <= lowerMapRows; ++row)
        for (int column = 0; column < mapColumns; ++column)
            link(column, row);
}

void truncateFile(const TempDir& dir, const std::string& name, size_t keep) {
    std::filesystem::resize_file(dir.path() + "/" + name, keep);
}

// The event's message line runs on for `bytes` more NUL bytes (which draw
// nothing) to the end of the file: a sparse file, free on disk.
void lengthenMessageSparsely(const TempDir& dir, uint64_t bytes) {
    std::string text = gameText(CastleText{});
    ASSERT_EQ(text.back(), '\n');
    text.pop_back();
    dir.write("game.txt", text);
    std::filesystem::resize_file(dir.path() + "/game.txt", text.size() + bytes);
}

// A 24-bit view whose header claims rows of `width` pixels and one row, in
// a sparse file long enough to hold that row: nothing refuses it before
// its rows are read.
void makeViewClaimingWidth(const TempDir& dir, int32_t width) {
    BmpFormat format;
    format.bitCount = 24;
    format.widthField = width;
    format.heightField = 1;
    BmpPicture picture;
    ASSERT_TRUE(pictureFromColours(1, 1, {0xFF000000 | viewColours[0]}, format, picture));
    std::string path = dir.write(viewName(0), encodeBmp(picture, format));
    uint64_t rowBytes = (static_cast<uint64_t>(width) * 24 + 31) / 32 * 4;
    std::filesystem::resize_file(path, 54 + rowBytes);
}

enum class Outcome {
    Plays,            // the frames answer the keys, Escape ends it
    PlaysNoEvent,     // the same, but no key can reach the event
    GameFileMissing,  // "Can't locate game file!" on standard output
    PictureNotFound,  // "PATH not found!" for the picture the case names
};

struct HostileCase {
    const char* name;
    CastleText text;
    std::function<void(const TempDir&)> spoil;
    Outcome outcome = Outcome::Plays;
    const char* missingPicture = "";
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

void nothing(const TempDir&) {}

std::vector<HostileCase> hostileCases() {
    CastleText plain;
    CastleText carets = plain;
    carets.event += std::string(hugeMessageBytes, '^');
    CastleText oneLine = plain;
    oneLine.event += std::string(hugeMessageBytes, 'o');
    CastleText limits;  // the corner of the 32-bit plane: outside the grid
    limits.start = "-2147483648,2147483647,3";
    limits.event = "2147483647,-2147483648,n,_,boom,^Woo";
    CastleText otherLimits;
    otherLimits.start = "2147483647,-2147483648,3";
    otherLimits.event = "-2147483648,2147483647,n,_,boom,^Woo";
    CastleText pastLimits;  // saturated and out-of-range numbers
    pastLimits.roomValue = "99999999999999999999";
    pastLimits.start = "1e10,-1e10,3";
    pastLimits.event = "-1e10,1e400,n,_,boom,^Woo";
    CastleText otherForms;  // a room and a position in the other number forms
    otherForms.roomValue = "&HFFFFFFFF";
    otherForms.start = "&H80000000,&O17777777777,3";
    otherForms.event = "2147483647,-2147483648,n,_,boom,^Woo";
    CastleText oddFacing;
    oddFacing.start = "0,0,2147483647";
    CastleText lowestFacing;
    lowestFacing.start = "0,0,-2147483648";
    CastleText longFields;
    longFields.event = "0,0,n,_" + std::string(100000, '_') + ",boom,^Woo";
    // 43 rooms, 172 views of 640 by 2^31 - 1 that only jump: each loads in
    // milliseconds as long as the loader's cost follows the file and the
    // image it fills. A loader that spends a few nanoseconds on each row the
    // jumps pass over (some 535 million a view) takes seconds a view, and
    // the 172 of them run past the case's deadline even on both cores.
    CastleText fullCastle;
    fullCastle.lowerRows = repeated(fullMapRow, lowerMapRows);
    CastleText noEnd;  // a message without a line end, then NUL bytes and Ctrl-Z
    noEnd.tail = "'\n0,0,w,_,boom," + std::string(1000, '\0') + "\x1A" + std::string(1000, 'x');

    return {
        {"FifoAsGameFile", plain, [](const TempDir& d) { makeFifo(d, "game.txt"); },
         Outcome::GameFileMissing},
        {"DevZeroAsGameFile", plain, [](const TempDir& d) { makeLink(d, "game.txt", "/dev/zero"); },
         Outcome::GameFileMissing},
        {"DevNullAsGameFile", plain, [](const TempDir& d) { makeLink(d, "game.txt", "/dev/null"); },
         Outcome::GameFileMissing},
        {"DirectoryAsGameFile", plain, [](const TempDir& d) { makeDirectory(d, "game.txt"); },
         Outcome::GameFileMissing},
        {"FifoAsViewPicture", plain, [](const TempDir& d) { makeFifo(d, viewName(1)); },
         Outcome::PictureNotFound, "img/0_0_w.bmp"},
        {"DirectoryAsViewPicture", plain, [](const TempDir& d) { makeDirectory(d, viewName(2)); },
         Outcome::PictureNotFound, "img/0_0_s.bmp"},
        {"DevZeroAsViewPicture", plain,
         [](const TempDir& d) { makeLink(d, viewName(0), "/dev/zero"); }, Outcome::PictureNotFound,
         "img/0_0_n.bmp"},
        {"FifoAsTitle", plain, [](const TempDir& d) { makeFifo(d, "img/titlecard.bmp"); }},
        {"DevZeroAsTitle", plain,
         [](const TempDir& d) { makeLink(d, "img/titlecard.bmp", "/dev/zero"); }},
        {"DirectoryAsTitle", plain,
         [](const TempDir& d) { makeDirectory(d, "img/titlecard.bmp"); }},
        {"FifoAsGameOverPicture", plain, [](const TempDir& d) { makeFifo(d, "img/gameover.bmp"); }},
        {"FifoAsMusic", plain, [](const TempDir& d) { makeFifo(d, "sfx/castletheme.mo3"); }},
        {"DevZeroAsMusic", plain,
         [](const TempDir& d) { makeLink(d, "sfx/castletheme.mo3", "/dev/zero"); }},
        {"DirectoryAsMusic", plain,
         [](const TempDir& d) { makeDirectory(d, "sfx/castletheme.mo3"); }},
        {"FifoAsEventSound", plain, [](const TempDir& d) { makeFifo(d, "sfx/boom.ogg"); }},
        {"DevZeroAsEventSound", plain,
         [](const TempDir& d) { makeLink(d, "sfx/boom.ogg", "/dev/zero"); }},
        {"DirectoryAsEventSound", plain,
         [](const TempDir& d) { makeDirectory(d, "sfx/boom.ogg"); }},
        {"MessageOf50MBOfCarets", carets, nothing},
        {"SingleLineMessageOf50MB", oneLine, nothing},
        {"PositionsAtTheLowerAndUpperLimits", limits, nothing},
        {"PositionsAtTheUpperAndLowerLimits", otherLimits, nothing},
        {"NumbersPastTheLimits", pastLimits, nothing},
        {"NumbersInOtherForms", otherForms, nothing},
        {"HighestFacing", oddFacing, nothing, Outcome::PlaysNoEvent},
        {"LowestFacing", lowestFacing, nothing, Outcome::PlaysNoEvent},
        {"FieldsPastTheirLimits", longFields, nothing, Outcome::PlaysNoEvent},
        {"NulBytesAndCtrlZ", noEnd, nothing},
        {"TruncatedViewPicture", plain,
         [](const TempDir& d) { truncateFile(d, viewName(3), 5000); }},
        {"HeaderOnlyViewPicture", plain,
         [](const TempDir& d) { truncateFile(d, viewName(3), 54); }},
        {"GarbageViewPicture", plain,
         [](const TempDir& d) { d.write(viewName(3), garbage(100000)); }},
        {"GarbageAfterTheSignature", plain,
         [](const TempDir& d) { d.write(viewName(0), garbage(100000, "BM")); }},
        {"TallSparseRunLengthViews", fullCastle, makeViewsTallSparse},
        {"PictureClaimingTheLargestSize", plain,
         [](const TempDir& d) {
             BmpFormat format;
             format.widthField = 2147483647;
             format.heightField = -2147483647;
             BmpPicture picture;
             ASSERT_TRUE(pictureFromColours(1, 1, {0xFF000000}, format, picture));
             d.write(viewName(0), encodeBmp(picture, format));
         }},
        // Only ten lines of eighty characters of a message can be seen;
        // holding the gigabyte took twice that in memory and seconds.
        {"GigabyteMessageLine", plain,
         [](const TempDir& d) { lengthenMessageSparsely(d, uint64_t{1} << 30); }},
        // A row of 2^29 pixels (1.5 GiB): the loader needs 640 of them.
        {"ViewClaimingRowsOf2To29Pixels", plain,
         [](const TempDir& d) { makeViewClaimingWidth(d, 1 << 29); }},
        {"EmptyTitle", plain, [](const TempDir& d) { d.write("img/titlecard.bmp", ""); }},
        {"GarbageGameOverPicture", plain,
         [](const TempDir& d) { d.write("img/gameover.bmp", garbage(10000, "BM")); }},
        {"GarbageMusic", plain,
         [](const TempDir& d) { d.write("sfx/castletheme.mo3", garbage(65536)); }},
        {"TruncatedMusic", plain,
         [](const TempDir& d) { truncateFile(d, "sfx/castletheme.mo3", 600); }},
        {"GarbageEventSound", plain,
         [](const TempDir& d) { d.write("sfx/boom.ogg", garbage(65536, "OggS")); }},
        {"TruncatedEventSound", plain,
         [](const TempDir& d) {
             d.write("sfx/boom.ogg", testing::toneOggBytes({}).substr(0, 2000));
         }},
    };
}

const std::vector<std::string> gameEnvironment = {
    "DRUSK_SCREEN=sdl", "SDL_AUDIODRIVER=dummy",
    // The windowing libraries keep allocations to the end of the process,
    // which a sanitizer build would report as the program's leaks.
    "ASAN_OPTIONS=detect_leaks=0"};

// Plays past the title: the first frame shows the welcome line; the
// blocked steps redraw it; left fires the event when it can, right leaves
// it; Escape ends the game.
void expectPlays(X11Session& x, RunningProgram& game, bool eventReachable,
                 GameClock::time_point deadline) {
    GameWindow window{&x};
    ASSERT_TRUE(findGameWindow(window, deadline)) << game.err();
    // Play begins with the first key, whether or not the case spoilt the
    // title: a key typed while the title loads waits in the game's queue,
    // so it only has to reach the window, which typeKey waits for.
    ASSERT_TRUE(typeKey(window, "space")) << x.error();
    ASSERT_TRUE(testing::waitForPicturePixel(window, firstLineX, firstLineY, white, deadline))
        << "no first frame; the game said: " << game.err();
    for (const char* key : {"Up", "Down"})
        ASSERT_TRUE(typeKey(window, key)) << x.error();
    if (eventReachable) {
        ASSERT_TRUE(typeKey(window, "Left")) << x.error();
        EXPECT_TRUE(testing::waitForPicturePixel(window, secondLineX, secondLineY, white, deadline))
            << "the event's second line did not show; the game said: " << game.err();
        ASSERT_TRUE(typeKey(window, "Right")) << x.error();
        EXPECT_TRUE(
            testing::waitForPicturePixel(window, secondLineX, secondLineY, white, deadline, false))
            << "the frame after the event did not come; the game said: " << game.err();
    }
    EXPECT_TRUE(game.running()) << game.err();
    ASSERT_TRUE(typeKey(window, "Escape")) << x.error();
}

class HostileFile : public ::testing::TestWithParam<HostileCase> {
  protected:
    void SetUp() override { ASSERT_TRUE(x.ok()) << x.error(); }

    X11Session x{640, 480};
    TempDir dir;
};

TEST_P(HostileFile, PlaysOrEndsWithItsMessage) {
    const HostileCase& c = GetParam();
    writeCastle(dir, c.text);
    c.spoil(dir);
    std::string program = dir.path() + "/drusk";
    testing::copyExecutable(DRUSK_BINARY, program);

    auto deadline = GameClock::now() + caseTime;
    RunningProgram game(program, dir.path(), gameEnvironment);
    if (c.outcome == Outcome::Plays || c.outcome == Outcome::PlaysNoEvent) {
        expectPlays(x, game, c.outcome == Outcome::Plays, deadline);
    }
    auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - GameClock::now());
    int status = game.wait(static_cast<int>(std::max<int64_t>(1, left.count())));
    switch (c.outcome) {
        case Outcome::Plays:
        case Outcome::PlaysNoEvent:
            EXPECT_EQ(status, 0) << game.err();
            break;
        case Outcome::GameFileMissing:
            EXPECT_EQ(status, 1) << game.err();
            EXPECT_EQ(game.out(), "Can't locate game file!\r\n");
            break;
        case Outcome::PictureNotFound:
            EXPECT_EQ(status, 1) << game.err();
            EXPECT_NE(game.err().find(dir.path() + "/" + c.missingPicture + " not found!\n"),
                      std::string::npos)
                << game.err();
            break;
    }
    long peak = game.peakMemoryKib();
    RecordProperty("peak_memory_kib", std::to_string(peak));
    EXPECT_GT(peak, 0);
    EXPECT_LE(peak, peakMemoryLimitKib);
}

INSTANTIATE_TEST_SUITE_P(Castles, HostileFile, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

// A directory chain whose whole path is longer than the system allows for
// a path, made and removed one level at a time.
class DeepDirectory {
  public:
    explicit DeepDirectory(const std::string& base) : base_(base) {
        std::string level(200, 'd');
        fd_ = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < levels && fd_ >= 0; ++i) {
            ::mkdirat(fd_, level.c_str(), 0700);
            int inner = ::openat(fd_, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd_);
            fd_ = inner;
        }
    }
    ~DeepDirectory() {
        if (fd_ >= 0) ::close(fd_);
        removeLevel(::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 0);
    }
    int fd() const { return fd_; }
    static constexpr int levels = 25;  // 25 levels of 201 bytes: above 4096

  private:
    static void removeLevel(int fd, int depth) {
        if (fd < 0) return;
        std::string level(200, 'd');
        if (depth < levels) {
            removeLevel(::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), depth + 1);
            ::unlinkat(fd, level.c_str(), AT_REMOVEDIR);
        }
        ::unlinkat(fd, "drusk", 0);
        ::unlinkat(fd, "game.txt", 0);
        ::close(fd);
    }
    std::string base_;
    int fd_ = -1;
};

bool copyInto(int directory, const std::string& from, const std::string& name, mode_t mode) {
    std::string bytes = testing::readFile(from);
    int fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

TEST(HostileProgramPath, LongerThanTheSystemAllowsSaysSoAndFails) {
    TempDir dir;
    DeepDirectory deep(dir.path());
    ASSERT_GE(deep.fd(), 0);
    ASSERT_TRUE(copyInto(deep.fd(), DRUSK_BINARY, "drusk", 0700));
    // A game file there, so an empty root could not pass for a missing file.
    ASSERT_TRUE(copyInto(deep.fd(), "/dev/null", "game.txt", 0600));
    std::string errPath = dir.path() + "/err";
    std::string outPath = dir.path() + "/out";
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = fork();
    if (pid == 0) {
        // Only a relative name reaches the program: its whole path is too long.
        if (::fchdir(deep.fd()) != 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        char* argv[] = {const_cast<char*>("./drusk"), nullptr};
        char* env[] = {const_cast<char*>("DRUSK_SCREEN=null"),
                       const_cast<char*>("ASAN_OPTIONS=detect_leaks=0"), nullptr};
        execve("./drusk", argv, env);
        _exit(127);
    }
    ::close(out);
    ::close(err);
    ASSERT_GT(pid, 0);
    int status = 0;
    auto deadline = GameClock::now() + caseTime;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (GameClock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the program did not end";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // A sanitizer build warns about the same path before the program runs.
    std::string said = testing::readFile(errPath);
    EXPECT_NE(said.find("drusk: cannot read the program's own path (/proc/self/exe: File name too "
                        "long)\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(testing::readFile(outPath), "");
}

// The world around the program: a sound device that never opens, a thread
// or a descriptor the system will not give, an address space too small
// for a file. Limits are set as a shell's ulimit sets them, by prlimit,
// which sets them on itself and then runs the program.
constexpr const char* prlimitPath = "/usr/bin/prlimit";

// The sanitizers reserve terabytes of address space for their shadow
// memory, which an address space limit forbids, and their checks need file
// descriptors of their own (a pipe to probe memory), which a descriptor
// limit takes away: their reports would be about themselves.
constexpr bool limitsApply = !testing::sanitizerBuild;

// Long enough for a start on a loaded machine and the sanitizer build,
// shorter than the waits the faults caused (30 s, or for ever).
constexpr auto titleTime = std::chrono::seconds(20);
constexpr int endSeconds = 20;
// A run with few descriptors either ends at once at the check that fails
// or gets past every check and waits at its title for a key that never
// comes; those are told apart by this bound, which only the runs that got
// past every check wait out.
constexpr int descriptorRunSeconds = 10;
constexpr auto processPollPeriod = std::chrono::milliseconds(10);
constexpr int stoppedBySigterm = 128 + SIGTERM;

std::vector<std::string> withSetting(std::vector<std::string> environment,
                                     const std::string& setting) {
    environment.push_back(setting);
    return environment;
}

class HostileWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok()) << x.error();
        writeCastle(dir, CastleText{});
        program = dir.path() + "/drusk";
        testing::copyExecutable(DRUSK_BINARY, program);
    }

    // The title shows within titleTime, then the game plays and Escape
    // ends it within endSeconds.
    void expectTitleThenPlay(RunningProgram& game) {
        GameWindow window{&x};
        auto deadline = GameClock::now() + caseTime;
        ASSERT_TRUE(findGameWindow(window, deadline)) << game.err();
        ASSERT_TRUE(testing::waitForPicturePixel(window, firstLineX, firstLineY, flatTitleColour,
                                                 GameClock::now() + titleTime))
            << "no title; the game said: " << game.err();
        expectPlays(x, game, true, deadline);
        EXPECT_EQ(game.wait(endSeconds), 0) << game.err();
    }

    // Waits for the title, then stops the game with SIGTERM.
    void expectTitleThenStop(RunningProgram& game) {
        GameWindow window{&x};
        ASSERT_TRUE(findGameWindow(window, GameClock::now() + caseTime)) << game.err();
        ASSERT_TRUE(testing::waitForPicturePixel(window, firstLineX, firstLineY, flatTitleColour,
                                                 GameClock::now() + titleTime))
            << "no title; the game said: " << game.err();
        ASSERT_EQ(::kill(game.pid(), SIGTERM), 0);
        EXPECT_EQ(game.wait(endSeconds), stoppedBySigterm) << game.err();
    }

    X11Session x{640, 480};
    TempDir dir;
    std::string program;
};

// The disk device opens its file for writing: on a FIFO without a reader
// that open never returns.
TEST_F(HostileWorld, SoundDeviceThatNeverOpensLeavesTheGameToPlay) {
    makeFifo(dir, "device");
    std::vector<std::string> environment =
        withSetting(withSetting(gameEnvironment, "SDL_AUDIODRIVER=disk"),
                    "SDL_DISKAUDIOFILE=" + dir.path() + "/device");
    {
        RunningProgram game(program, dir.path(), environment);
        expectTitleThenPlay(game);
    }
    RunningProgram game(program, dir.path(), environment);
    expectTitleThenStop(game);
}

// A sound server that takes the connection and never says a word: the
// listening socket queues it, and nobody reads.
TEST_F(HostileWorld, SoundServerThatNeverAnswersLeavesTheGameToPlay) {
    std::string socketPath = dir.path() + "/pulse";
    int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 16), 0);
    std::vector<std::string> environment =
        withSetting(withSetting(gameEnvironment, "SDL_AUDIODRIVER=pulseaudio"),
                    "PULSE_SERVER=unix:" + socketPath);
    {
        RunningProgram game(program, dir.path(), environment);
        expectTitleThenPlay(game);
    }
    ::close(server);
}

// Every thread start fails: each thread's stack would take the whole stack
// limit, and no mapping that large is granted. The game thread's own stack
// grows only as it is used.
TEST_F(HostileWorld, ThreadsThatCannotStartLeaveTheGameToRunAndStop) {
    std::vector<std::string> environment = withSetting(gameEnvironment, "DRUSK_SCREEN=null");
    RunningProgram game(prlimitPath, dir.path(), environment,
                        {"--stack=70000000000000", "--", program});
    // Without a display the game waits at its title for a key that never
    // comes; the stop signal must still reach it. It is sent once the game
    // has its handlers and sleeps in that wait.
    auto deadline = GameClock::now() + caseTime;
    while (
        game.running() && GameClock::now() < deadline &&
        !(testing::catchesSignals(game.pid(), {SIGTERM}) && testing::processSleeps(game.pid()))) {
        std::this_thread::sleep_for(processPollPeriod);
    }
    ASSERT_TRUE(game.running()) << game.err();
    ASSERT_TRUE(testing::catchesSignals(game.pid(), {SIGTERM})) << "no handler for SIGTERM";
    ASSERT_EQ(::kill(game.pid(), SIGTERM), 0);
    EXPECT_EQ(game.wait(endSeconds), stoppedBySigterm) << game.err();
    EXPECT_EQ(game.err().find("terminate"), std::string::npos) << game.err();
}

// With few descriptors left, files that are there cannot be opened: the
// messages for missing files stay, and standard error says what failed.
// The descriptors the program holds when it checks its files differ from
// build to build, so a range of limits is tried.
TEST_F(HostileWorld, FilesThatCannotBeOpenedForLackOfDescriptorsAreNotCalledMissing) {
    if (!limitsApply) GTEST_SKIP() << "descriptor limits and sanitizers do not mix";
    std::vector<std::string> environment = withSetting(gameEnvironment, "DRUSK_SCREEN=null");
    const std::string tooMany = " (" + std::string(std::strerror(EMFILE)) + ")\n";
    int gameFileRuns = 0, viewRuns = 0;
    for (int limit = 4; limit <= 12; ++limit) {
        RunningProgram game(prlimitPath, dir.path(), environment,
                            {"--nofile=" + std::to_string(limit), "--", program});
        int status = game.wait(descriptorRunSeconds);
        std::string err = game.err();
        SCOPED_TRACE("limit " + std::to_string(limit) + ": " + err);
        EXPECT_EQ(err.find("not found!"), std::string::npos);
        if (status == -1) continue;  // got past every check, and was killed
        // With a descriptor or two more held by whoever started the test, the
        // lowest limits leave the dynamic loader none: the game never ran.
        if (err.find("error while loading shared libraries") != std::string::npos) continue;
        EXPECT_EQ(status, 1);
        if (err.find("drusk: cannot open " + dir.path() + "/game.txt" + tooMany) !=
            std::string::npos) {
            EXPECT_EQ(game.out(), "Can't locate game file!\r\n");
            ++gameFileRuns;
        }
        if (err.find("drusk: cannot open " + dir.path() + "/img/0_0_n.bmp" + tooMany) !=
            std::string::npos)
            ++viewRuns;
    }
    EXPECT_GE(gameFileRuns, 1);
    EXPECT_GE(viewRuns, 1);
}

// A message line of 3 GB with 2 GiB of address space: what can be seen of
// it fits many times over.
TEST_F(HostileWorld, ThreeGigabyteMessageLineUnderATwoGibAddressLimit) {
    if (!limitsApply) GTEST_SKIP() << "address space limits and sanitizers do not mix";
    lengthenMessageSparsely(dir, uint64_t{3} << 30);
    RunningProgram game(prlimitPath, dir.path(), gameEnvironment,
                        {"--as=" + std::to_string(uint64_t{2} << 30), "--", program});
    auto deadline = GameClock::now() + caseTime;
    expectPlays(x, game, true, deadline);
    EXPECT_EQ(game.wait(endSeconds), 0) << game.err();
}

}  // namespace
}  // namespace drusk
