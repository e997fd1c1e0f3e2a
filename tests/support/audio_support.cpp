/*
 * Builds sound fixtures with the project's module and Ogg writers, measures rendered interleaved
 * stereo samples, and captures the process's standard output and error in a temporary file. A
 * frame is two floats, left side first: rms reads both sides, the other measurements read only the
 * left. CapturedOutput points descriptors 1 and 2 at the file when it is built and puts them back
 * in finish, which the destructor also calls, so the swap is undone once.
 */
#include "audio_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "formats/module_writer.h"
#include "formats/ogg_writer.h"
#include "temp_dir.h"

namespace drusk::testing {

std::string beepModuleBytes() {
    TrackerModule module;
    module.title = "beep";
    ModuleInstrument beep;
    beep.name = "square";
    // 62 cycles in 2000 bytes, played once: about 0.24 s at the middle C.
    beep.data = synthesiseWave(Waveform::Square, 2000, 62);
    beep.volume = 32;
    module.instruments.push_back(beep);
    module.patterns.resize(1);
    ModulePattern& pattern = module.patterns[0];
    // Three ticks of 20 ms a row and a break after row 15: 16 rows, 0.96 s.
    pattern.cells[0][0] = {12, 1, effectSetSpeed, 3};
    pattern.cells[15][0] = {noNote, 0, effectPatternBreak, 0};
    module.order = {0};
    std::string bytes;
    encodeModule(module, bytes);
    return bytes;
}

// The frame count is rounded, so 0.25 s at 22050 Hz gives 5513 frames. The phase comes from the
// absolute frame number, so chunks asked for one after another join without a jump, and each frame
// writes the same value once per channel.
std::string toneOggBytes(const Tone& tone) {
    // Made as it is encoded: a tone of ten minutes never sits in memory.
    PcmGenerator generator{
        static_cast<int64_t>(std::lround(tone.seconds * tone.rate)), tone.channels, tone.rate,
        [&](int64_t first, int64_t count, float* out) {
            for (int64_t frame = first; frame < first + count; ++frame) {
                double phase = 2.0 * std::numbers::pi * tone.frequency * frame / tone.rate;
                float value = tone.amplitude * static_cast<float>(std::sin(phase));
                for (int32_t channel = 0; channel < tone.channels; ++channel)
                    *out++ = value;
            }
        }};
    std::string bytes;
    encodeOggVorbis(generator, tone.quality, bytes);
    return bytes;
}

// Sample indexes run from 2*from to 2*to and stop at the vector's end. A range with no samples,
// whether empty or past the end, gives 0 rather than dividing by zero.
double rms(const std::vector<float>& stereo, int64_t from, int64_t to) {
    double sum = 0;
    int64_t count = 0;
    for (int64_t i = 2 * from; i < 2 * to && i < static_cast<int64_t>(stereo.size()); ++i, ++count)
        sum += static_cast<double>(stereo[static_cast<size_t>(i)]) * stereo[static_cast<size_t>(i)];
    return count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

double toneAmplitude(const std::vector<float>& stereo, int32_t rate, double frequency, int64_t from,
                     int64_t to) {
    // Clipping to the frames present keeps the reads in range. Fewer than two frames give 0,
    // because the Hann window divides by count-1.
    to = std::min<int64_t>(to, static_cast<int64_t>(stereo.size() / 2));
    int64_t count = to - from;
    if (count <= 1) return 0.0;
    double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    double previous = 0, beforePrevious = 0, windowSum = 0;
    for (int64_t i = 0; i < count; ++i) {
        double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (count - 1));
        windowSum += window;
        double value = window * stereo[static_cast<size_t>(2 * (from + i))] +
                       coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = value;
    }
    // This is the squared magnitude of the filter at that frequency. A sine of amplitude A yields
    // about A times windowSum over 2, so doubling and dividing by windowSum returns A.
    double power = previous * previous + beforePrevious * beforePrevious -
                   coefficient * previous * beforePrevious;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / windowSum;
}

double zeroCrossingFrequency(const std::vector<float>& stereo, int32_t rate, int64_t from,
                             int64_t to) {
    // The first rising crossing only starts the span, and each later one closes a whole cycle. For
    // example, crossings at frames 10, 110 and 210 at 22050 Hz give 2 * 22050 / 200 = 220.5 Hz.
    // Fewer than two crossings give 0.
    int64_t first = -1, last = -1, crossings = 0;
    for (int64_t i = from + 1; i < to && 2 * i < static_cast<int64_t>(stereo.size()); ++i) {
        if (stereo[static_cast<size_t>(2 * (i - 1))] < 0 &&
            stereo[static_cast<size_t>(2 * i)] >= 0) {
            if (first < 0)
                first = i;
            else
                ++crossings;
            last = i;
        }
    }
    if (crossings == 0) return 0.0;
    return static_cast<double>(crossings) * rate / static_cast<double>(last - first);
}

CapturedOutput::CapturedOutput() {
    char pattern[] = "/tmp/drusk-output-XXXXXX";
    int fd = mkstemp(pattern);
    path_ = pattern;
    // Flushing before the swap sends text buffered earlier to the real streams, not to the file.
    fflush(stdout);
    fflush(stderr);
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
}

CapturedOutput::~CapturedOutput() {
    finish();
}

std::string CapturedOutput::finish() {
    // A negative savedOut_ means capture has already ended, so a second call returns an empty
    // string.
    if (savedOut_ < 0) return {};
    // Flushing here lands buffered output in the file before it is read back.
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut_, 1);
    dup2(savedErr_, 2);
    close(savedOut_);
    close(savedErr_);
    savedOut_ = savedErr_ = -1;
    std::string written = readFile(path_);
    unlink(path_.c_str());
    return written;
}

}  // namespace drusk::testing
