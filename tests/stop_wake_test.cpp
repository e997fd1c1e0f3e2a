// A stop signal's whole road while the game thread waits: the handler
// writes to the watcher's pipe, the watcher thread runs the game's wake,
// and the game thread, blocked waiting for a key, wakes, serves the
// request and ends through its stop action. And the bound on ending: a
// shut-down held up for ever still ends the process, with its status. Run
// under ThreadSanitizer by ./test too.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "formats/bmp_writer.h"
#include "game/play.h"
#include "screen/keyboard.h"
#include "screen/picture_loads.h"
#include "screen/screen.h"
#include "temp_dir.h"
#include "textin/program.h"
#include "textin/stop_request.h"

namespace drusk {
namespace {

using testing::TempDir;

constexpr int stopSignal = SIGTERM;
// Exit statuses of the child when the road is broken somewhere.
constexpr int noScreen = 2;
constexpr int requestNeverServed = 3;
constexpr int waitEndedWithoutRequest = 4;
constexpr int boundNeverEnded = 5;
// A wake that never comes would leave the child waiting for ever; this
// long after the signal it gives up and says so instead.
constexpr auto hangGuard = std::chrono::seconds(60);
constexpr auto asleepPoll = std::chrono::milliseconds(1);

void shutDownSaysSo(int status) {
    std::fprintf(stderr, "shut-down with %d\n", status);
    endProgram(status);
}

// Whether the thread sleeps in the kernel (state S in /proc), as the game
// thread does once it blocks in its wait.
bool asleep(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t nameEnd = text.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] == 'S';
}

// On a thread of its own: the stop signal to the game thread once that
// sleeps. The handler then runs on the very thread that waits, which
// cannot wake itself: only the watcher can.
void signalOnceAsleep(pthread_t gameThread, pid_t gameThreadId) {
    while (!asleep(gameThreadId))
        std::this_thread::sleep_for(asleepPoll);
    pthread_kill(gameThread, stopSignal);
    std::this_thread::sleep_for(hangGuard);
    std::fputs("the stop request never ended the key wait\n", stderr);
    _exit(requestNeverServed);
}

std::string flatPicture() {
    BmpFormat format;
    format.bitCount = 24;
    BmpPicture picture;
    pictureFromColours(640, 480, std::vector<uint32_t>(640 * 480, 0xFF405060u), format, picture);
    return encodeBmp(picture, format);
}

TEST(StopWakeDeathTest, AStopSignalEndsTheKeyWaitThroughTheWatcherAndTheShutDown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    std::string picture = dir.write("view.bmp", flatPicture());
    EXPECT_EXIT(
        {
            catchStopSignals();
            setStopAction(shutDownSaysSo);
            setStopWake(wakeGameThread);
            if (openMemoryScreen(gameScreenWidth, gameScreenHeight, screenDepth, gameScreenPages,
                                 alphaPrimitives) != 0)
                _exit(noScreen);
            // As start-up leaves it: pictures loaded, their decoding threads
            // idle, so the wake meets them too.
            for (int i = 0; i < 4; ++i)
                queuePictureLoad(picture, 640, 480);
            waitForPictureLoads();
            std::thread(signalOnceAsleep, pthread_self(), gettid()).detach();
            waitUntilKeyQueued();
            _exit(waitEndedWithoutRequest);
        },
        ::testing::ExitedWithCode(signalExitBase + stopSignal),
        "^shut-down with " + std::to_string(signalExitBase + stopSignal) + "\n$");
}

// What a window thread stuck on a display that no longer answers does to
// whoever waits for it.
[[noreturn]] void heldUp() {
    std::this_thread::sleep_for(hangGuard);
    std::fputs("the shut-down bound never ended the process\n", stderr);
    _exit(boundNeverEnded);
}

void heldUpStopAction(int) {
    heldUp();
}

constexpr StopRequest displayGone = {exitFatal, "drusk: gone"};

struct BoundCase {
    const char* name;
    void (*run)();
    int status;
    const char* standardError;
};

class ShutDownBoundDeathTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ShutDownBoundDeathTest, EndsTheProcessWithItsStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            catchStopSignals();
            GetParam().run();
            _exit(requestNeverServed);
        },
        ::testing::ExitedWithCode(GetParam().status), GetParam().standardError);
}

INSTANTIATE_TEST_SUITE_P(HeldUp, ShutDownBoundDeathTest,
                         ::testing::Values(
                             // The stop action waits for a thread that never ends.
                             BoundCase{"StopActionNeverReturns",
                                       [] {
                                           setStopAction(heldUpStopAction);
                                           raise(stopSignal);
                                           serveStopRequest();
                                       },
                                       signalExitBase + stopSignal, "^$"},
                             // The game thread never gets to serve the request (it waits for the
                             // display lock that a stuck thread holds): its message still goes out.
                             BoundCase{"RequestNeverServed",
                                       [] {
                                           std::thread([] { requestStop(displayGone); }).join();
                                           heldUp();
                                       },
                                       exitFatal, "^drusk: gone\n$"},
                             // A clean-up action of the program's end never returns.
                             BoundCase{"CleanupNeverReturns",
                                       [] {
                                           addCleanupAction(heldUp);
                                           endProgram(exitNormal);
                                       },
                                       exitNormal, "^$"}),
                         [](const ::testing::TestParamInfo<BoundCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace drusk
