// An event that plays a 10-minute OGG, as the game meets it: what starting
// it costs the frame that fires the event, how much memory it takes while
// it plays, and how soon it is heard. References measured in the same run:
// the same frame with a silent event, and decoding the file whole (what
// starting a sound used to cost, inside the frame).
//
//   build/bench/long_sound_bench
//
// Memory and time to audible are reported as counters: rss_growth_MiB and
// audible_ms (the device, SDL's disk driver, writes to a file the benchmark
// watches; its buffer lasts device_buffer_ms).
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_output.h"
#include "audio/mixer.h"
#include "audio/sound_clip.h"
#include "audio_support.h"
#include "bench/ratio_reporter.h"
#include "game/frame.h"
#include "screen/image.h"
#include "screen/screen.h"
#include "tests/support/game_screen.h"
#include "textin/program.h"

namespace {

using namespace drusk;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using drusk::testing::Tone;

constexpr double longSeconds = 600.0;
constexpr int32_t longRate = 22050;
constexpr int32_t distinctSounds = 26;

// The sounds live where the game looks for them: beside the program.
struct Sounds {
    std::string dir = assetRoot() + "/sfx";
    std::string longPath = dir + "/bench-long-0.ogg";
    std::string shortPath = dir + "/bench-short.ogg";
    std::string scratch;

    Sounds() {
        std::filesystem::create_directories(dir);
        std::string bytes =
            drusk::testing::toneOggBytes(Tone{440.0, longSeconds, longRate, 1, 0.5f, 0.0f});
        for (int32_t i = 0; i < distinctSounds; ++i)
            std::ofstream(dir + "/bench-long-" + std::to_string(i) + ".ogg", std::ios::binary)
                << bytes;
        std::ofstream(shortPath, std::ios::binary)
            << drusk::testing::toneOggBytes(Tone{440.0, 0.5, longRate, 1, 0.5f});
        char pattern[] = "/tmp/drusk-long-sound-XXXXXX";
        scratch = mkdtemp(pattern) ? pattern : "/tmp";
    }
    ~Sounds() {
        std::error_code ignored;
        for (int32_t i = 0; i < distinctSounds; ++i)
            std::filesystem::remove(dir + "/bench-long-" + std::to_string(i) + ".ogg", ignored);
        std::filesystem::remove(shortPath, ignored);
        std::filesystem::remove_all(scratch, ignored);
    }
};

Sounds& sounds() {
    static Sounds made;
    return made;
}

// Resident memory once the allocator has handed back what it holds free, so
// that growth means memory taken, not old memory reused.
double residentMiB() {
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// One room, one event in it that fires on every frame.
struct Room {
    GameData data;
    ViewImageTable views;
    Image* gameOver = nullptr;
};

Room& room() {
    static Room* made = [] {
        if (openGameMemoryScreen() != 0) std::abort();
        auto* r = new Room;
        Image* view = createImage(640, 480);
        r->data.map.cells[0][0] = 1;
        for (int facing = 0; facing < 4; ++facing)
            r->views.images[0][0][facing] = view;
        r->gameOver = createImage(640, 480);
        return r;
    }();
    return *made;
}

void setEventSound(const std::string& sound) {
    room().data.events.slots[0] =
        GameEvent{0, 0, north, "_", "A bell starts to toll, and does not stop.", 0, sound};
}

void useDriver(const char* driver, const std::string& file = "") {
    setenv("SDL_AUDIODRIVER", driver, 1);
    if (!file.empty()) setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
}

// The frame of a key press whose event fires; `sound` is the event's sound
// field. Each repetition starts a fresh sound layer on SDL's dummy device,
// which plays in real time.
void frameWithEvent(benchmark::State& state, const std::string& sound) {
    sounds();
    useDriver("dummy");
    initAudio();
    awaitAudioStart();
    setEventSound(sound);
    FrameInputs inputs{&room().data, &room().views, room().gameOver, PlayerState{0, 0, north}};
    for (auto _ : state) {
        uint8_t redrawPending = 1;
        composeFrame(inputs, "", redrawPending);
    }
    freeAudio();
}

void FrameSilentEvent(benchmark::State& state) {
    frameWithEvent(state, "");
}

void FrameStartingLongSound(benchmark::State& state) {
    frameWithEvent(state, "bench-long-0");
}

// What the frame used to do: read the file and decode it whole (the old
// layer kept at most 2^23 frames).
void DecodeLongSoundWhole(benchmark::State& state) {
    for (auto _ : state) {
        std::ifstream in(sounds().longPath, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        SoundClip clip;
        decodeOggVorbis(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), clip);
        benchmark::DoNotOptimize(clip.samples.data());
    }
}

// Memory while `count` distinct 10-minute sounds play, one second after they
// were started; against decoding one of them whole.
void MemoryWhilePlaying(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    sounds();
    useDriver("dummy");
    double growth = 0;
    for (auto _ : state) {
        initAudio();
        awaitAudioStart();
        std::this_thread::sleep_for(200ms);
        double before = residentMiB();
        for (int32_t i = 0; i < count; ++i)
            playChannel(
                createSoundStream(sounds().dir + "/bench-long-" + std::to_string(i) + ".ogg"));
        std::this_thread::sleep_for(1s);
        growth = residentMiB() - before;
        freeAudio();
    }
    state.counters["rss_growth_MiB"] = growth;
}

void MemoryOfDecodingWhole(benchmark::State& state) {
    double growth = 0;
    for (auto _ : state) {
        double before = residentMiB();
        std::ifstream in(sounds().longPath, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        SoundClip clip;
        decodeOggVorbis(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), clip);
        growth = residentMiB() - before;
    }
    state.counters["rss_growth_MiB"] = growth;
}

// First sample of `path` in the device's output, after the call that starts
// it; the device writes each buffer to the file as it renders it.
double audibleAfterStart(const std::string& path) {
    std::string output = sounds().scratch + "/output.raw";
    useDriver("disk", output);
    initAudio();
    awaitAudioStart();
    auto size = [&] {
        std::error_code error;
        auto bytes = std::filesystem::file_size(output, error);
        return error ? uintmax_t{0} : bytes;
    };
    // Start at a random point of the device's cycle, as a key press does.
    std::this_thread::sleep_for(100ms + std::chrono::microseconds(rand() % 23000));
    uintmax_t from = size();
    auto start = Clock::now();
    playChannel(createSoundStream(path));
    double audible = -1;
    std::vector<float> samples;
    while (Clock::now() - start < 2s && audible < 0) {
        uintmax_t now = size();
        auto seen = Clock::now();
        if (now > from) {
            std::ifstream in(output, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(from));
            samples.resize((now - from) / sizeof(float));
            in.read(reinterpret_cast<char*>(samples.data()),
                    static_cast<std::streamsize>(samples.size() * sizeof(float)));
            for (float value : samples)
                if (std::fabs(value) > 1e-3f) {
                    audible = std::chrono::duration<double, std::milli>(seen - start).count();
                    break;
                }
            from += samples.size() * sizeof(float);
        }
        std::this_thread::sleep_for(200us);
    }
    freeAudio();
    return audible;
}

void audible(benchmark::State& state, const std::string& path) {
    std::vector<double> times;
    for (auto _ : state) {
        double ms = audibleAfterStart(path);
        if (ms < 0) state.SkipWithError("the sound was never heard");
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["audible_ms_median"] = times[times.size() / 2];
        state.counters["audible_ms_max"] = times.back();
    }
    AudioOutputState output = audioOutputState();
    if (output.format.rate > 0)
        state.counters["device_buffer_ms"] = 1000.0 * output.bufferFrames / output.format.rate;
}

void AudibleLongSound(benchmark::State& state) {
    audible(state, sounds().longPath);
}

void AudibleShortSound(benchmark::State& state) {
    audible(state, sounds().shortPath);
}

// Memory first, while the process is fresh.
BENCHMARK(MemoryWhilePlaying)
    ->Arg(1)
    ->Arg(distinctSounds)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryOfDecodingWhole)->Iterations(1)->Unit(benchmark::kMillisecond);
// One unit for all that the ratios compare.
BENCHMARK(FrameSilentEvent)->Unit(benchmark::kMicrosecond)->Iterations(16)->Repetitions(5);
BENCHMARK(FrameStartingLongSound)->Unit(benchmark::kMicrosecond)->Iterations(16)->Repetitions(5);
BENCHMARK(DecodeLongSoundWhole)->Unit(benchmark::kMicrosecond)->Iterations(1)->Repetitions(3);
BENCHMARK(AudibleShortSound)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);
BENCHMARK(AudibleLongSound)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return drusk::bench::runWithRatios(
        argc, argv,
        {{"FrameStartingLongSound", "FrameSilentEvent", "frame within 5 ms of the key"},
         {"DecodeLongSoundWhole", "FrameStartingLongSound", "what the frame used to pay, over it"},
         {"AudibleLongSound", "AudibleShortSound", "about 1"}});
}
