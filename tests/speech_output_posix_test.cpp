// The desktop's speech service as the speech thread uses it, through its
// client library, against a service of the test's own: what is said and
// what is cancelled arrive in order, and a service that is not there is
// told, not waited for.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fake_speech_service.h"
#include "speech/speech_output.h"
#include "temp_dir.h"

namespace drusk {
namespace {

using testing::FakeSpeechService;
using testing::SpeechRecord;
using testing::TempDir;

constexpr int patienceMs = 30000;

// The client library reads the service's address from the environment.
void pointAt(const std::string& environment) {
    std::string value = environment.substr(environment.find('=') + 1);
    setenv("SPEECHD_ADDRESS", value.c_str(), 1);
}

TEST(SpeechOutputPosix, TextAndCancelsReachTheServiceInOrder) {
    TempDir dir;
    FakeSpeechService service(dir.path() + "/speech.sock", FakeSpeechService::Mode::Answers);
    ASSERT_TRUE(service.ok()) << service.error();
    pointAt(service.environment());
    std::string reason;
    ASSERT_TRUE(openSpeechOutput(reason)) << reason;
    speakOnOutput("North. A passage ahead;\nwalls left and right.");
    cancelSpeechOutput();
    speakOnOutput(".A line that begins with a dot");
    closeSpeechOutput();
    ASSERT_TRUE(service.waitFor([](const auto& r) { return r.size() >= 3; }, patienceMs));
    std::vector<SpeechRecord> records = service.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].kind, SpeechRecord::Kind::Spoken);
    EXPECT_EQ(records[0].text, "North. A passage ahead;\nwalls left and right.");
    EXPECT_EQ(records[1].kind, SpeechRecord::Kind::Cancelled);
    EXPECT_EQ(records[2].text, ".A line that begins with a dot");
    unsetenv("SPEECHD_ADDRESS");
}

TEST(SpeechOutputPosix, NoServiceThereIsToldWithAReason) {
    TempDir dir;
    pointAt("SPEECHD_ADDRESS=unix_socket:" + dir.path() + "/nobody.sock");
    std::string reason;
    EXPECT_FALSE(openSpeechOutput(reason));
    EXPECT_FALSE(reason.empty());
    unsetenv("SPEECHD_ADDRESS");
}

}  // namespace
}  // namespace drusk

// The speech service's client library loses the message it builds when a
// connection fails (its own leak, not ours). Its frames are found only by
// the slow unwinder, as the C library's formatting between keeps no frame
// pointers.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libspeechd.so\n";
}

extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
