// The whole sound layer on a real SDL output device: the disk driver writes
// what the device would play to a file, which the tests then measure.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_output.h"
#include "audio_support.h"
#include "temp_dir.h"
#include "thread_refusal.h"

namespace drusk {
namespace {

using namespace std::chrono_literals;
using testing::beepLength;
using testing::beepModuleBytes;
using testing::beepModulePeriod;
using testing::CapturedOutput;
using testing::rms;
using testing::TempDir;
using testing::Tone;
using testing::toneAmplitude;
using testing::toneOggBytes;

constexpr int32_t rate = 44100;
constexpr int64_t bytesPerSecond = rate * 2 * 4;  // float stereo, as the disk device takes it

// Waits for the condition, generously: the machine may be busy.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

int64_t fileSize(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

std::vector<float> readSamples(const std::string& path) {
    std::string bytes = testing::readFile(path);
    std::vector<float> samples(bytes.size() / sizeof(float) / 2 * 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

int64_t seconds(double s) {
    return static_cast<int64_t>(s * rate);
}

// How many of the beep module's periods in the first two seconds of the
// output hold sound.
int beepPassesInTwoSeconds(const std::vector<float>& out) {
    int passes = 0;
    for (int64_t at = 0; at + seconds(beepModulePeriod) <= seconds(2.0);
         at += seconds(beepModulePeriod))
        passes += rms(out, at, at + seconds(beepModulePeriod)) > 0.02;
    return passes;
}

class AudioOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", devicePath.c_str(), 1);
        unsetenv("SDL_DISKAUDIODELAY");
    }
    void TearDown() override {
        freeAudio();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("AUDIODEV");
    }

    TempDir dir;
    std::string musicPath = dir.write("sfx/castletheme.mo3", beepModuleBytes());
    std::string soundPath = dir.write("sfx/chime.ogg", toneOggBytes(Tone{1000.0, 0.3}));
    std::string devicePath = dir.path() + "/device/output.raw";
};

TEST_F(AudioOutputTest, WithoutADeviceEveryCallDoesNothingQuietly) {
    struct Case {
        const char* driver;
        const char* device;
    } cases[] = {
        {"drusk-no-such-driver", nullptr},
        // The sound-card library of the system, asked for a card that is not
        // there, has plenty to complain about.
        {"alsa", "drusk_no_such_card"},
    };
    for (const Case& c : cases) {
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        if (c.device) setenv("AUDIODEV", c.device, 1);
        CapturedOutput captured;
        initAudio();
        awaitAudioStart();
        bool open = audioOutputState().open;
        AudioHandle music = loadMusic(musicPath);
        AudioHandle sound = createSoundStream(soundPath);
        playChannel(music);
        playChannel(sound);
        playChannel(12345);
        freeAudio();
        freeAudio();
        EXPECT_EQ(captured.finish(), "") << c.driver;
        EXPECT_FALSE(open) << c.driver;
        EXPECT_EQ(music, noAudio) << c.driver;
        EXPECT_EQ(sound, noAudio) << c.driver;
    }
}

TEST_F(AudioOutputTest, PlaysLoopingMusicWithSoundsOverItUntilFreed) {
    std::filesystem::create_directories(dir.path() + "/device");
    CapturedOutput captured;
    initAudio();
    awaitAudioStart();
    AudioOutputState state = audioOutputState();
    ASSERT_TRUE(state.open && state.playing);
    EXPECT_EQ(state.format.rate, rate);
    EXPECT_EQ(state.format.channels, 2);
    EXPECT_EQ(state.format.type, SampleType::Float32);

    AudioHandle music = loadMusic(musicPath);
    ASSERT_NE(music, noAudio);
    playChannel(music);
    ASSERT_TRUE(waitFor([&] { return fileSize(devicePath) >= bytesPerSecond * 13 / 10; }));
    int64_t before = fileSize(devicePath);
    AudioHandle sound = createSoundStream(soundPath);
    ASSERT_NE(sound, noAudio);
    playChannel(sound);
    int64_t after = fileSize(devicePath);
    ASSERT_TRUE(waitFor([&] { return fileSize(devicePath) >= after + 2 * bytesPerSecond; }));

    freeAudio();
    EXPECT_FALSE(audioOutputState().open);
    int64_t closedAt = fileSize(devicePath);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(fileSize(devicePath), closedAt) << "nothing plays after freeAudio";
    EXPECT_EQ(captured.finish(), "");

    std::vector<float> out = readSamples(devicePath);
    int64_t frames = static_cast<int64_t>(out.size() / 2);
    // The music starts where the first sample is not silent, then beeps at
    // the start of every pass for as long as the device ran.
    int64_t start = 0;
    while (start < frames && out[2 * start] == 0.0f && out[2 * start + 1] == 0.0f)
        ++start;
    int passes = 0;
    for (int64_t pass = start; pass + seconds(beepLength) < frames;
         pass += seconds(beepModulePeriod)) {
        EXPECT_GT(rms(out, pass, pass + seconds(0.8 * beepLength)), 0.05) << "pass " << passes;
        ++passes;
    }
    EXPECT_GE(passes, 3);

    // The 1000 Hz sound appears once, where it was started, for 0.3 s.
    const int64_t window = 1024;
    int64_t first = -1, last = -1;
    for (int64_t at = start; at + window <= frames; at += window / 4) {
        if (toneAmplitude(out, rate, 1000.0, at, at + window) > 0.25) {
            if (first < 0) first = at;
            last = at + window;
        }
    }
    ASSERT_GE(first, 0) << "the sound was heard";
    // The call returns before the sound is decoded, on the sound layer's own
    // thread; under the sanitizers that takes a good part of a second.
    const int64_t decodingAllowance = seconds(0.5);
    int64_t startedFrom = before / 8 - 2 * window;
    int64_t startedBy = after / 8 + 2 * window + decodingAllowance;
    EXPECT_GE(first, startedFrom);
    EXPECT_LE(first, startedBy);
    EXPECT_NEAR(static_cast<double>(last - first) / rate, 0.3, 0.06);
    EXPECT_LT(toneAmplitude(out, rate, 2000.0, first, last), 0.05) << "played at its own pitch";
}

// As the game does it: no waiting for the device between the calls, and a
// sound far too long to decode whole, which must keep up in real time.
TEST_F(AudioOutputTest, LongSoundPlaysOverTheMusicAsItIsDecoded) {
    std::filesystem::create_directories(dir.path() + "/device");
    std::string longPath =
        dir.write("sfx/long.ogg", toneOggBytes(Tone{1000.0, 40.0, 8000, 1, 0.4f, -0.1f}));
    CapturedOutput captured;
    initAudio();
    AudioHandle music = loadMusic(musicPath);
    playChannel(music);
    ASSERT_TRUE(waitFor([&] { return fileSize(devicePath) >= bytesPerSecond / 2; }));
    int64_t before = fileSize(devicePath);
    AudioHandle sound = createSoundStream(longPath);
    ASSERT_NE(sound, noAudio);
    playChannel(sound);
    ASSERT_TRUE(waitFor([&] { return fileSize(devicePath) >= before + 3 * bytesPerSecond; }));
    freeAudio();
    EXPECT_EQ(captured.finish(), "");

    std::vector<float> out = readSamples(devicePath);
    int64_t start = before / 8;
    int64_t first = -1;
    for (int64_t at = start; at + 1024 <= start + seconds(1.0) && first < 0; at += 256)
        if (toneAmplitude(out, rate, 1000.0, at, at + 1024) > 0.2) first = at;
    ASSERT_GE(first, 0) << "the sound started";
    EXPECT_LE(first - start, seconds(0.5)) << "started at once";
    // Every tenth of a second from then on carries the tone: the stream
    // never ran dry.
    for (int64_t at = first + seconds(0.05); at + seconds(0.1) <= start + seconds(2.9);
         at += seconds(0.1))
        ASSERT_NEAR(toneAmplitude(out, rate, 1000.0, at, at + seconds(0.1)), 0.4, 0.06)
            << static_cast<double>(at - first) / rate << " s into the sound";
}

TEST_F(AudioOutputTest, HandlesDoNotOutliveFreeAudio) {
    std::filesystem::create_directories(dir.path() + "/device");
    initAudio();
    AudioHandle music = loadMusic(musicPath);
    ASSERT_NE(music, noAudio);
    freeAudio();
    initAudio();
    playChannel(music);
    int64_t from = fileSize(devicePath);
    ASSERT_TRUE(waitFor([&] { return fileSize(devicePath) >= from + bytesPerSecond; }));
    freeAudio();
    std::vector<float> out = readSamples(devicePath);
    EXPECT_EQ(rms(out, 0, static_cast<int64_t>(out.size() / 2)), 0.0);
}

// The disk device counts as removed when a write fails: a file size limit
// makes that happen, and a missing directory keeps a new device from opening
// until it is back.
TEST_F(AudioOutputTest, ReopensTheDeviceWhenItComesBackAndTheMusicGoesOn) {
    std::string deviceDir = dir.path() + "/device";
    std::filesystem::create_directories(deviceDir);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(bytesPerSecond / 2);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    CapturedOutput captured;
    initAudio();
    awaitAudioStart();
    ASSERT_TRUE(audioOutputState().playing);
    playChannel(loadMusic(musicPath));
    // The open file goes on filling up to the limit; then the device fails,
    // and no new one can be opened in the missing directory.
    std::filesystem::remove_all(deviceDir);
    EXPECT_TRUE(waitFor([] { return !audioOutputState().playing; }));
    EXPECT_TRUE(waitFor([] { return audioOutputState().driverRestarts >= 1; }))
        << "the driver is restarted while the device stays away";
    EXPECT_FALSE(audioOutputState().playing);

    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::filesystem::create_directories(deviceDir);
    EXPECT_TRUE(waitFor([] { return audioOutputState().playing; }));
    EXPECT_GE(audioOutputState().deviceOpens, 2);
    EXPECT_TRUE(waitFor([&] { return fileSize(devicePath) >= 2 * bytesPerSecond; }));
    freeAudio();
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(captured.finish(), "");

    std::vector<float> out = readSamples(devicePath);
    EXPECT_EQ(beepPassesInTwoSeconds(out), 2) << "the music plays on the new device";
}

// A device that plays only silence still wakes a thread for every buffer;
// with nothing to play it is closed, and the next sound opens it again.
TEST_F(AudioOutputTest, ClosesTheDeviceWhileNothingPlaysAndOpensItForTheNextSound) {
    std::filesystem::create_directories(dir.path() + "/device");
    CapturedOutput captured;
    initAudio();
    awaitAudioStart();
    ASSERT_TRUE(audioOutputState().playing);
    ASSERT_TRUE(waitFor([] { return !audioOutputState().playing; })) << "closed while silent";
    EXPECT_TRUE(audioOutputState().open);
    EXPECT_EQ(audioOutputState().deviceOpens, 1);
    int64_t closedAt = fileSize(devicePath);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(fileSize(devicePath), closedAt) << "nothing is written while closed";

    AudioHandle sound = createSoundStream(soundPath);
    ASSERT_NE(sound, noAudio);
    playChannel(sound);
    ASSERT_TRUE(waitFor([] { return audioOutputState().playing; }));
    EXPECT_EQ(audioOutputState().deviceOpens, 2);
    // The disk device starts its file afresh when it opens.
    ASSERT_TRUE(waitFor([&] { return fileSize(devicePath) >= bytesPerSecond; }));
    freeAudio();
    EXPECT_EQ(captured.finish(), "");
    std::vector<float> out = readSamples(devicePath);
    double loudest = 0;
    for (int64_t at = 0; at + 1024 <= seconds(0.5); at += 256)
        loudest = std::max(loudest, toneAmplitude(out, rate, 1000.0, at, at + 1024));
    EXPECT_GT(loudest, 0.25) << "the sound is heard at the start of the new device's output";
}

TEST_F(AudioOutputTest, MusicKeepsTheDeviceOpen) {
    std::filesystem::create_directories(dir.path() + "/device");
    initAudio();
    playChannel(loadMusic(musicPath));
    // Longer than silence would keep the device open.
    std::this_thread::sleep_for(7s);
    AudioOutputState state = audioOutputState();
    EXPECT_TRUE(state.playing);
    EXPECT_EQ(state.deviceOpens, 1);
    freeAudio();
}

// The disk device's file is a FIFO: opening it for writing waits until a
// reader comes, as a sound server that never answers keeps a device from
// opening. The reader here drains it into memory once it is opened.
class HangingDevice {
  public:
    explicit HangingDevice(const std::string& path) : path_(path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    }
    ~HangingDevice() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
    }

    // Lets the device open: a reader comes and takes everything written.
    void release() {
        if (reader_.joinable()) return;
        int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        reader_ = std::thread([this, fd] { drain(fd); });
    }
    // Waits until the writer has closed the device; the bytes it wrote.
    std::string finish() {
        if (reader_.joinable()) reader_.join();
        return bytes_;
    }
    int64_t bytesRead() const { return read_.load(); }

  private:
    // A FIFO reads as ended both before its writer comes and after it goes;
    // only after it went does poll report a hang-up.
    void drain(int fd) {
        while (!stop_) {
            pollfd watch{fd, POLLIN, 0};
            if (::poll(&watch, 1, 10) <= 0) continue;
            char chunk[65536];
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                bytes_.append(chunk, static_cast<size_t>(n));
                read_ += n;
            } else if (n == 0 && (watch.revents & POLLHUP)) {
                break;  // the writer closed it
            }
        }
        ::close(fd);
    }

    std::string path_;
    std::thread reader_;
    std::string bytes_;
    std::atomic<int64_t> read_{0};
    std::atomic<bool> stop_{false};
};

// No call waits for a device that does not open: the music asked for
// meanwhile plays once it does.
TEST_F(AudioOutputTest, TheGameNeverWaitsForTheDeviceAndItsMusicPlaysOnceItOpens) {
    std::filesystem::create_directories(dir.path() + "/device");
    HangingDevice device(devicePath);
    auto before = std::chrono::steady_clock::now();
    initAudio();
    AudioHandle music = loadMusic(musicPath);
    playChannel(music);
    AudioHandle sound = createSoundStream(soundPath);
    playChannel(sound);
    auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, 5s) << "a hang detector: the calls return at once";
    EXPECT_NE(music, noAudio) << "the music is read once the device opens";
    EXPECT_EQ(sound, noAudio) << "a sound before the device opens is not heard";
    EXPECT_FALSE(audioOutputState().open);

    device.release();
    ASSERT_TRUE(waitFor([&] { return device.bytesRead() >= 2 * bytesPerSecond; }))
        << device.bytesRead() << " bytes; open " << audioOutputState().open;
    freeAudio();
    std::string bytes = device.finish();
    std::vector<float> out(bytes.size() / sizeof(float) / 2 * 2);
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    EXPECT_EQ(beepPassesInTwoSeconds(out), 2) << "the music plays from the device's start";
}

// An end does not wait for a device that does not open; the start left
// behind closes what it opened once the device comes, and a later start
// opens a device as usual.
TEST_F(AudioOutputTest, FreeAudioLeavesAHangingStartBehindWhichCleansUpAfterItself) {
    std::filesystem::create_directories(dir.path() + "/device");
    {
        HangingDevice device(devicePath);
        initAudio();
        AudioHandle music = loadMusic(musicPath);
        playChannel(music);
        auto before = std::chrono::steady_clock::now();
        freeAudio();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "a hang detector";
        initAudio();  // still hanging: not started twice
        device.release();
        device.finish();  // the left start opened the device and closed it again
    }
    EXPECT_TRUE(waitFor([] { return !audioOutputState().open; }));
    std::filesystem::remove(devicePath);
    initAudio();
    awaitAudioStart();
    EXPECT_TRUE(audioOutputState().open);
}

// No thread for the start, the housekeeping or the sound loader: silence,
// and nothing else changes.
TEST_F(AudioOutputTest, WithoutThreadsTheGameIsSilent) {
    std::filesystem::create_directories(dir.path() + "/device");
    {
        testing::ThreadStartsRefused refused;
        ASSERT_TRUE(refused.ok());
        initAudio();
        awaitAudioStart();
        EXPECT_FALSE(audioOutputState().open);
        AudioHandle music = loadMusic(musicPath);
        playChannel(music);
        EXPECT_EQ(music, noAudio);
        EXPECT_EQ(createSoundStream(soundPath), noAudio);
        freeAudio();
    }
    initAudio();
    awaitAudioStart();
    EXPECT_TRUE(audioOutputState().open) << "a start with threads opens the device";
}

}  // namespace
}  // namespace drusk
