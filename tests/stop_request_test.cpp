// Stop requests: recorded from a signal handler or another thread, served
// on the game thread through its shut-down, with the status they carry.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "textin/program.h"
#include "textin/stop_request.h"

namespace drusk {
namespace {

void shutDownSaysSo(int status) {
    std::fprintf(stderr, "shut-down with %d\n", status);
    endProgram(status);
}

TEST(StopRequest, NothingRequestedNothingServed) {
    EXPECT_FALSE(stopRequested());
    serveStopRequest();  // returns: nothing to serve
    SUCCEED();
}

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, EndsThroughTheStopActionWith128PlusTheSignal) {
    int signalNumber = GetParam();
    EXPECT_EXIT(
        {
            catchStopSignals();
            setStopAction(shutDownSaysSo);
            raise(signalNumber);  // caught: the process goes on
            if (!stopRequested()) _exit(3);
            serveStopRequest();
            _exit(4);  // not reached
        },
        ::testing::ExitedWithCode(signalExitBase + signalNumber),
        "^shut-down with " + std::to_string(signalExitBase + signalNumber) + "\n$");
}

INSTANTIATE_TEST_SUITE_P(StopSignals, StopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST(StopRequestDeathTest, FirstRequestWinsAndItsMessageGoesToStandardError) {
    static constexpr StopRequest first = {exitFatal, "drusk: first"};
    static constexpr StopRequest second = {7, "drusk: second"};
    EXPECT_EXIT(
        {
            std::thread([] { requestStop(first); }).join();
            requestStop(second);
            serveStopRequest();
        },
        ::testing::ExitedWithCode(exitFatal), "^drusk: first\n$");
}

}  // namespace
}  // namespace drusk
