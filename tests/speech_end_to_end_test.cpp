// The real program speaking to a speech service of the test's own: what a
// walk says, in order, each new text cutting off the one before; speech's
// own keys; a service that never answers, and none at all.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "castle_writer.h"
#include "fake_speech_service.h"
#include "game/game_speech.h"
#include "game_window.h"
#include "run_program.h"
#include "temp_dir.h"
#include "textin/stop_request.h"
#include "x11_session.h"

namespace drusk {
namespace {

using testing::FakeSpeechService;
using testing::GameClock;
using testing::GameWindow;
using testing::RunningProgram;
using testing::SpeechRecord;
using testing::TempDir;
using testing::X11Session;

constexpr int patienceMs = testing::windowPatienceMs;

// Rooms (0,0), (1,0) and (1,1); the start is (0,0) facing east. Facing east
// in (1,0) says hello on two lines; facing north there is a trap.
const char* const castleText =
    "1,1,0,0,0,0\n"
    "0,1,0,0,0,0\n"
    "0,0,0,0,0,0\n"
    "0,0,0,0,0,0\n"
    "0,0,0,0,0,0\n"
    "0,0,0,0,0,0\n"
    "0,0,0,0,0,0\n"
    "0,0,0,0,0,0\n"
    "0,0,3\n"
    "'\n0,1,e,_,-,Hello^World\n"
    "'\n0,1,n,_%,-,A trap!\n";

const char* const welcome =
    "Welcome to Vezoza Drusk. Use the cursor keys to walk around. Find the exit!";

// (1,0) facing east: the way ahead, the event's two lines, the description.
const char* const inTheDeadEnd =
    "East. A wall ahead; a wall left, a passage right. Hello. World A dead end.";

class SpeechEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok()) << x.error();
        castle = dir.path() + "/Stone Keep";
        ASSERT_TRUE(testing::writeCastle(castle, castleText));
        testing::copyExecutable(DRUSK_BINARY, castle + "/drusk");
        window.x = &x;
    }

    void start(FakeSpeechService::Mode mode, const std::string& setting) {
        service = std::make_unique<FakeSpeechService>(dir.path() + "/speech.sock", mode);
        ASSERT_TRUE(service->ok()) << service->error();
        startGame(setting, service->environment());
    }

    void startGame(const std::string& setting, const std::string& address) {
        game = std::make_unique<RunningProgram>(
            castle + "/drusk", castle,
            std::vector<std::string>{"DRUSK_SCREEN=sdl", "SDL_AUDIODRIVER=dummy",
                                     "ASAN_OPTIONS=detect_leaks=0", "DRUSK_SPEECH=" + setting,
                                     "XDG_CONFIG_HOME=" + dir.path(), address});
        ASSERT_TRUE(testing::findGameWindow(window, deadline())) << game->err();
        ASSERT_TRUE(shows(testing::flatTitleColour)) << "the title";
    }

    static GameClock::time_point deadline() {
        return GameClock::now() + std::chrono::milliseconds(patienceMs);
    }

    bool shows(uint32_t colour) {
        return testing::waitForPicturePixel(window, 300, 200, colour, deadline());
    }

    bool showsView(int column, int row, Facing facing) {
        return shows(testing::viewColour(column, row, facing));
    }

    bool key(const std::string& name) { return testing::typeKey(window, name); }

    // Waits for the next text spoken after what was heard so far; it must
    // be `expected`, and cut off what came before it.
    ::testing::AssertionResult said(const std::string& expected) {
        bool came = service->waitFor(
            [&](const std::vector<SpeechRecord>& records) {
                for (size_t i = heard; i < records.size(); ++i)
                    if (records[i].kind == SpeechRecord::Kind::Spoken) return true;
                return false;
            },
            patienceMs);
        if (!came)
            return ::testing::AssertionFailure()
                   << "nothing said after " << heard << " records, waiting for \"" << expected
                   << "\"; the game said: " << game->err();
        std::vector<SpeechRecord> records = service->records();
        size_t at = heard;
        while (records[at].kind != SpeechRecord::Kind::Spoken)
            ++at;
        heard = at + 1;
        if (records[at].text != expected)
            return ::testing::AssertionFailure()
                   << "said \"" << records[at].text << "\" where \"" << expected << "\" was due";
        if (at == 0 || records[at - 1].kind != SpeechRecord::Kind::Cancelled)
            return ::testing::AssertionFailure() << "not cut off before: " << expected;
        return ::testing::AssertionSuccess();
    }

    X11Session x{640, 480};
    TempDir dir;
    std::string castle;
    GameWindow window;
    std::unique_ptr<FakeSpeechService> service;
    std::unique_ptr<RunningProgram> game;
    size_t heard = 0;
};

TEST_F(SpeechEndToEnd, AWalkIsSaidInOrderWithSpeechKeysAndDescriptions) {
    dir.write("Stone Keep/img/0_0_e.txt", "A bare stone\nhall,   lit by torches.\n");
    dir.write("Stone Keep/img/0_1_e.txt", "\xEF\xBB\xBF  A dead end.  ");
    start(FakeSpeechService::Mode::Answers, "on");
    ASSERT_TRUE(said("Stone Keep. Press any key to start."));

    // F5 twice at the title: speech's own, so the title's wait never sees them.
    ASSERT_TRUE(key("F5"));
    ASSERT_TRUE(said("Speech off."));
    ASSERT_TRUE(key("F5"));
    ASSERT_TRUE(said("Speech on."));
    ASSERT_TRUE(shows(testing::flatTitleColour));

    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(showsView(0, 0, east));
    ASSERT_TRUE(said(std::string("East. A passage ahead; walls left and right. ") + welcome +
                     " A bare stone hall, lit by torches."));
    ASSERT_TRUE(key("Up"));
    ASSERT_TRUE(showsView(1, 0, east));
    ASSERT_TRUE(said(inTheDeadEnd));
    ASSERT_TRUE(key("Up"));
    ASSERT_TRUE(said("A wall. Hello. World"));
    ASSERT_TRUE(key("F2"));
    ASSERT_TRUE(said("Hello. World"));
    ASSERT_TRUE(key("F3"));
    ASSERT_TRUE(
        said("Row 1, column 2, facing east. Passages right and behind; walls ahead and left. "
             "A dead end."));

    // Off: a turn says nothing, and F2 is the game's again; on again, F2
    // says the message of the frame drawn meanwhile.
    ASSERT_TRUE(key("F5"));
    ASSERT_TRUE(said("Speech off."));
    ASSERT_TRUE(key("Right"));
    ASSERT_TRUE(showsView(1, 0, south));
    ASSERT_TRUE(key("F5"));
    ASSERT_TRUE(said("Speech on."));
    ASSERT_TRUE(key("F2"));
    ASSERT_TRUE(said(welcome));

    ASSERT_TRUE(key("Left"));
    ASSERT_TRUE(said(inTheDeadEnd));
    ASSERT_TRUE(key("Left"));
    ASSERT_TRUE(said("Game over. A trap! Press any key."));
    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(said("Stone Keep. Press any key to start."));
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(showsView(0, 0, east));
    ASSERT_TRUE(key("Escape"));
    EXPECT_EQ(game->wait(30), 0) << game->err();
    EXPECT_EQ(game->err(), "");
}

// Off by the setting, or by a desktop whose screen reader is off (the
// desktop's settings are read from a folder of the test's own, which holds
// none): nothing is said until F5, and nothing is said on standard error.
TEST_F(SpeechEndToEnd, SpeechOffAtTheStartSaysNothingUntilF5) {
    for (const char* setting : {"off", ""}) {
        SCOPED_TRACE(std::string("DRUSK_SPEECH=") + setting);
        heard = 0;
        start(FakeSpeechService::Mode::Answers, setting);
        ASSERT_TRUE(key("space"));
        ASSERT_TRUE(showsView(0, 0, east));
        ASSERT_TRUE(key("Up"));
        ASSERT_TRUE(showsView(1, 0, east));
        ASSERT_TRUE(key("F5"));
        ASSERT_TRUE(said("Speech on."));
        EXPECT_EQ(service->spoken(), std::vector<std::string>{"Speech on."});
        ASSERT_TRUE(key("Escape"));
        EXPECT_EQ(game->wait(30), 0) << game->err();
        EXPECT_EQ(game->err(), "");
        game.reset();
        service.reset();
    }
}

// A service that takes the connection and never answers: every frame comes,
// and Escape ends the game by itself. Waiting on the service there would
// hold the end until the shut-down's bound cuts it short, which ends the
// process with the same status; so the end is timed against that bound,
// which is many times what an end takes.
TEST_F(SpeechEndToEnd, AServiceThatNeverAnswersHoldsUpNoFrameNorTheEnd) {
    start(FakeSpeechService::Mode::Silent, "on");
    ASSERT_TRUE(service->waitForConnection(patienceMs)) << "the game never reached the service";
    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(showsView(0, 0, east));
    ASSERT_TRUE(key("Up"));
    ASSERT_TRUE(showsView(1, 0, east));
    ASSERT_TRUE(key("F5"));
    ASSERT_TRUE(key("F5"));
    ASSERT_TRUE(key("Right"));
    ASSERT_TRUE(showsView(1, 0, south));
    GameClock::time_point escape = GameClock::now();
    ASSERT_TRUE(key("Escape"));
    EXPECT_EQ(game->wait(30), 0) << game->err();
    EXPECT_LT(GameClock::now() - escape, std::chrono::milliseconds(shutDownBoundMs));
    EXPECT_EQ(game->err(), "");
    EXPECT_EQ(service->records().size(), 0u);
}

// No service where the address points: said once on standard error, and
// the game plays on.
TEST_F(SpeechEndToEnd, AMissingServiceIsReportedOnceAndPlayGoesOn) {
    startGame("on", "SPEECHD_ADDRESS=unix_socket:" + dir.path() + "/nobody.sock");
    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(showsView(0, 0, east));
    ASSERT_TRUE(key("Up"));
    ASSERT_TRUE(showsView(1, 0, east));
    ASSERT_TRUE(key("F5"));
    ASSERT_TRUE(key("F5"));
    ASSERT_TRUE(key("Left"));
    ASSERT_TRUE(showsView(1, 0, north));
    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(shows(testing::flatTitleColour));
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(showsView(0, 0, east));
    ASSERT_TRUE(key("Escape"));
    EXPECT_EQ(game->wait(30), 0) << game->err();
    std::string err = game->err();
    const std::string report = "drusk: speech cannot start (";
    size_t first = err.find(report);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(report, first + 1), std::string::npos) << "said more than once: " << err;
}

}  // namespace
}  // namespace drusk
