/*
 * Serialises a TrackerModule into the classic 31-instrument, four-channel module layout, and also
 * builds a minimal extended module holding one Ogg Vorbis sample. encodeModule first runs valid
 * over every limit, then writes the title, 31 instrument headers (unused slots as defaults), the
 * order table, the signature, the pattern cells and the sample data, in that order. writeModule
 * adds the file write. synthesiseWave and applyDecay make 8-bit data for ModuleInstrument::data.
 * Statuses are 0 on success, 3 for input that cannot be encoded, and otherwise whatever
 * writeWholeFile returns.
 */
#include "formats/module_writer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "formats/write_file.h"

namespace drusk {

namespace {

// Periods of the three octaves at fine tune 0, as every player of the format
// expects them.
constexpr int16_t periods[moduleNotes] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  //
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  //
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

constexpr size_t titleBytes = 20;
constexpr size_t nameBytes = 22;

// Truncates to width or pads with zero bytes; text exactly width long gets no terminator.
void putFixedText(std::string& bytes, const std::string& text, size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, '\0');
    bytes += field;
}

// The classic format stores its 16-bit fields high byte first.
void putBigEndian16(std::string& bytes, uint32_t value) {
    bytes += static_cast<char>((value >> 8) & 0xFF);
    bytes += static_cast<char>(value & 0xFF);
}

// The extended format is little-endian, written over `size` bytes.
void putLittleEndian(std::string& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// Rounds up to even, because lengths are stored in two-byte words: 5 bytes becomes 6.
uint32_t paddedLength(const ModuleInstrument& instrument) {
    return static_cast<uint32_t>((instrument.data.size() + 1) & ~size_t{1});
}

bool validInstrument(const ModuleInstrument& instrument) {
    uint32_t length = paddedLength(instrument);
    // 131070 bytes is 65535 words, the largest 16-bit length.
    if (instrument.data.size() > static_cast<size_t>(maxInstrumentBytes)) return false;
    if (instrument.volume > 64 || instrument.fineTune < -8 || instrument.fineTune > 7) return false;
    // Without a loop, the loop fields are not checked.
    if (instrument.loopLength == 0) return true;
    // The loop must be even, at least one word, and inside the padded length: with 9 bytes of data
    // (length 10) and loopStart 4, loopLength may be at most 6.
    return instrument.loopStart % 2 == 0 && instrument.loopLength % 2 == 0 &&
           instrument.loopLength >= 2 && instrument.loopStart < length &&
           instrument.loopLength <= length - instrument.loopStart;
}

// Instrument n is instruments[n - 1] and 0 keeps the channel's one, so values up to the count
// pass; an effect has one nibble.
bool validCell(const ModuleCell& cell, size_t instrumentCount) {
    if (cell.note != noNote && (cell.note < 0 || cell.note >= moduleNotes)) return false;
    return cell.instrument <= instrumentCount && cell.effect <= 0xF;
}

bool valid(const TrackerModule& module) {
    size_t instruments = module.instruments.size();
    if (instruments > static_cast<size_t>(maxModuleInstruments)) return false;
    if (module.patterns.empty() || module.patterns.size() > static_cast<size_t>(maxModulePatterns))
        return false;
    if (module.order.empty() || module.order.size() > static_cast<size_t>(maxModuleOrders))
        return false;
    // Every order entry must name an existing pattern.
    for (uint8_t pattern : module.order)
        if (pattern >= module.patterns.size()) return false;
    for (const ModuleInstrument& instrument : module.instruments)
        if (!validInstrument(instrument)) return false;
    for (const ModulePattern& pattern : module.patterns)
        for (const auto& row : pattern.cells)
            for (const ModuleCell& cell : row)
                if (!validCell(cell, instruments)) return false;
    return true;
}

// Four bytes: instrument high nibble with period bits 8 to 11, period low byte, instrument low
// nibble with effect, parameter. For instrument 0x11 and note 12 (period 428 = 0x1AC): 0x11, 0xAC,
// 0x10 | effect, parameter.
void putCell(std::string& bytes, const ModuleCell& cell) {
    uint32_t period = static_cast<uint32_t>(notePeriod(cell.note));
    bytes += static_cast<char>((cell.instrument & 0xF0) | ((period >> 8) & 0x0F));
    bytes += static_cast<char>(period & 0xFF);
    bytes += static_cast<char>(((cell.instrument & 0x0F) << 4) | (cell.effect & 0x0F));
    bytes += static_cast<char>(cell.parameter);
}

}  // namespace

int32_t notePeriod(int32_t note) {
    if (note < 0 || note >= moduleNotes) return 0;
    return periods[note];
}

int encodeModule(const TrackerModule& module, std::string& bytes) {
    // Cleared first, so a rejected module leaves bytes empty.
    bytes.clear();
    if (!valid(module)) return 3;

    putFixedText(bytes, module.title, titleBytes);
    // All 31 slots are written; a slot past the list gets a default instrument with an empty name
    // and zero length.
    for (int32_t slot = 0; slot < maxModuleInstruments; ++slot) {
        ModuleInstrument none;
        const ModuleInstrument& instrument = slot < static_cast<int32_t>(module.instruments.size())
                                                 ? module.instruments[slot]
                                                 : none;
        putFixedText(bytes, instrument.name, nameBytes);
        putBigEndian16(bytes, paddedLength(instrument) / 2);
        // Fine tune as a 4-bit two's-complement nibble: -1 becomes 0x0F.
        bytes += static_cast<char>(instrument.fineTune & 0x0F);
        bytes += static_cast<char>(instrument.volume);
        if (instrument.loopLength == 0) {
            putBigEndian16(bytes, 0);
            putBigEndian16(bytes, 1);  // a one-word loop means none
        } else {
            putBigEndian16(bytes, instrument.loopStart / 2);
            putBigEndian16(bytes, instrument.loopLength / 2);
        }
    }
    // Song length; valid caps the order list at 128, so it fits the byte.
    bytes += static_cast<char>(module.order.size());
    bytes += static_cast<char>(127);  // traditionally 127; players ignore it
    // The order table is always 128 bytes, with unused entries zero.
    std::string order(maxModuleOrders, '\0');
    std::copy(module.order.begin(), module.order.end(), order.begin());
    bytes += order;
    bytes += "M.K.";

    // The file holds every pattern up to the highest one the order names.
    uint8_t lastPattern = *std::max_element(module.order.begin(), module.order.end());
    for (uint32_t pattern = 0; pattern <= lastPattern; ++pattern)
        for (const auto& row : module.patterns[pattern].cells)
            for (const ModuleCell& cell : row)
                putCell(bytes, cell);

    // Samples follow in instrument order, each padded to the even length its header gave.
    for (const ModuleInstrument& instrument : module.instruments) {
        bytes.append(reinterpret_cast<const char*>(instrument.data.data()), instrument.data.size());
        if (instrument.data.size() % 2 != 0) bytes += '\0';
    }
    return 0;
}

int writeModule(const std::string& path, const TrackerModule& module) {
    std::string bytes;
    int status = encodeModule(module, bytes);
    if (status != 0) return status;
    return writeWholeFile(path, bytes);
}

int writeVorbisSampleModule(const std::string& path, const PcmSound& sound) {
    std::string ogg;
    // Any encoder failure becomes status 3.
    if (encodeOggVorbis(sound, defaultOggQuality, ogg) != 0) return 3;
    const auto frames = static_cast<uint32_t>(sound.frames);

    // headerSize counts from its own field: 4 bytes, sixteen bytes of 16-bit fields and the
    // 256-byte order table make 276.
    constexpr uint32_t headerSize = 276, instrumentHeaderSize = 263, sampleHeaderSize = 40;
    constexpr uint8_t emptyCell = 0x80, noteAndInstrument = 0x83, middleC = 49;
    std::string bytes = "Extended Module: ";
    putFixedText(bytes, "vorbis samples", 20);
    bytes.push_back('\x1A');
    putFixedText(bytes, "drusk test", 20);
    putLittleEndian(bytes, 0x0104, 2);  // format version
    putLittleEndian(bytes, headerSize, 4);
    // Orders, restart, channels, patterns, instruments, linear slides,
    // ticks per row, beats per minute.
    for (uint32_t value : {1u, 0u, 2u, 1u, 1u, 1u, 6u, 125u})
        putLittleEndian(bytes, value, 2);
    // All 256 order entries are zero, so the one order entry plays pattern 0.
    bytes.append(256, '\0');  // the order list: pattern 0

    // The first channel's byte 0x83 says a note and an instrument follow; the second channel is an
    // empty 0x80, and the append adds 63 rows of two empty channels, 130 bytes in all.
    std::string cells{static_cast<char>(noteAndInstrument), static_cast<char>(middleC), '\1',
                      static_cast<char>(emptyCell)};
    cells.append(2 * 63, static_cast<char>(emptyCell));
    // 4 + 1 + 2 + 2 bytes: header size, packing, rows, packed size.
    putLittleEndian(bytes, 9, 4);  // pattern header size
    bytes.push_back('\0');         // packing
    putLittleEndian(bytes, 64, 2);
    putLittleEndian(bytes, static_cast<uint32_t>(cells.size()), 2);
    bytes += cells;

    putLittleEndian(bytes, instrumentHeaderSize, 4);
    putFixedText(bytes, "tone", 22);
    bytes.push_back('\0');  // type
    putLittleEndian(bytes, 1, 2);
    putLittleEndian(bytes, sampleHeaderSize, 4);
    // 33 bytes are already written: size 4, name 22, type 1, sample count 2 and sample header size
    // 4.
    bytes.append(instrumentHeaderSize - 33, '\0');  // key map, envelopes, vibrato: none

    std::string data;
    // The sample's data is the frame count followed by the Ogg stream, and its length field covers
    // both.
    putLittleEndian(data, frames, 4);
    data += ogg;
    putLittleEndian(bytes, static_cast<uint32_t>(data.size()), 4);
    putLittleEndian(bytes, 0, 4);       // loop start
    putLittleEndian(bytes, frames, 4);  // loop length
    bytes.push_back('\x40');            // volume
    bytes.push_back('\0');              // fine tune
    bytes.push_back('\1');              // 8-bit, forward loop
    bytes.push_back('\x80');            // panning
    bytes.push_back('\0');              // relative note
    // Reserved byte.
    bytes.push_back('\0');
    putFixedText(bytes, "tone", 22);
    // The sample data follows its header.
    bytes += data;
    return writeWholeFile(path, bytes);
}

std::vector<int8_t> synthesiseWave(Waveform wave, int32_t length, int32_t cycles, float amplitude) {
    // A negative length gives empty data.
    std::vector<int8_t> data(static_cast<size_t>(std::max(length, 0)));
    if (data.empty()) return data;
    float peak = 127.0f * std::clamp(amplitude, 0.0f, 1.0f);
    uint32_t noise = 0x2545F491u;  // fixed seed: the same bytes every time
    for (int32_t i = 0; i < length; ++i) {
        // Phase is the fractional position within the current cycle: with length 8 and 2 cycles, i
        // = 3 gives 0.75.
        double phase = std::fmod(static_cast<double>(i) * cycles / length, 1.0);
        double value = 0.0;
        switch (wave) {
            case Waveform::Sine:
                value = std::sin(2.0 * std::numbers::pi * phase);
                break;
            case Waveform::Square:
                value = phase < 0.5 ? 1.0 : -1.0;
                break;
            case Waveform::Triangle:
                // Rises to 1 at 0.25, falls to -1 at 0.75 and returns to 0 at 1.
                value = phase < 0.25   ? 4.0 * phase
                        : phase < 0.75 ? 2.0 - 4.0 * phase
                                       : 4.0 * phase - 4.0;
                break;
            case Waveform::Sawtooth:
                // Rises from 0 to 1, jumps to -1 at half phase and rises back to 0.
                value = phase < 0.5 ? 2.0 * phase : 2.0 * phase - 2.0;
                break;
            case Waveform::Noise:
                // A linear congruential step; the top 24 bits scaled by 2^-23, minus 1, fall in
                // [-1, 1).
                noise = noise * 1664525u + 1013904223u;
                value = static_cast<double>(noise >> 8) / static_cast<double>(1u << 23) - 1.0;
                break;
        }
        // Values stay within -1 to 1 and the peak is at most 127, so the rounded sample fits
        // int8_t.
        data[static_cast<size_t>(i)] = static_cast<int8_t>(std::lround(value * peak));
    }
    return data;
}

void applyDecay(std::vector<int8_t>& data, float halfLife) {
    // Written as a negation so NaN is rejected as well as zero and negatives.
    if (!(halfLife > 0.0f)) return;
    for (size_t i = 0; i < data.size(); ++i) {
        // The gain halves every halfLife bytes: with halfLife 100, byte 100 is scaled by 0.5, so
        // 64 becomes 32.
        double gain = std::exp2(-static_cast<double>(i) / halfLife);
        data[i] = static_cast<int8_t>(std::lround(data[i] * gain));
    }
}

}  // namespace drusk
