/*
 * Lays a castle folder out for the page under castle/ and writes castle/manifest.json listing the
 * packed files. castleFileNames collects the names: game.txt, then img/ and sfx/ walked in name
 * order, refusing any name that is not UTF-8. fetchOrder puts them in fetch order: the files
 * needed first, then the sounds, then each room's views in breadth-first order from the map's
 * start. packCastle packs each file on several threads. For true-colour BMPs, packing first tries
 * row-difference filters ranked by quick gzip, then gzips at best effort, and keeps the gzip only
 * if it saves enough and unpacks back to the file's own bytes. Each body is freed once written,
 * and the manifest is written last, after every file has succeeded.
 */
#include "publish/castle_pack.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <utility>

#include "formats/write_file.h"
#include "publish/gzip_streams.h"
#include "publish/publish_files.h"

namespace drusk::publish {

namespace {

// The map is 6 columns by 8 rows, followed by three more numbers, 51 in all: viewOrder reads index
// 48 as the start column, 49 as the start row and 50 as the start facing.
constexpr int mapColumns = 6;
constexpr int mapRows = 8;
constexpr int mapNumbers = mapColumns * mapRows + 3;
constexpr int facingCount = 4;
// A facing index from 0 to 3 picks the letter used in view names, so facing 2 gives 's'.
constexpr std::array<char, facingCount> facingLetters = {'n', 'w', 's', 'e'};
// Numbers in game.txt beyond any map's are kept at this size: far enough
// off the map to name no room, small enough that a step from them does
// not overflow.
constexpr long long farNumber = 1'000'000'000'000'000LL;

const std::string gameFileName = "game.txt";
// Needed before the title, in this order; the sounds follow them.
const std::array<std::string, 3> neededFirst = {gameFileName, "img/titlecard.bmp",
                                                "img/gameover.bmp"};
const std::string soundFolder = "sfx/";
const std::string castleFolder = "castle/";
const std::string gzipSuffix = ".gz";

// The smallest BMP with the header the rows are read from.
constexpr size_t bmpHeaderBytes = 54;
// Byte offsets in the standard BMP file and info headers; a compression of 0 means plain rows and
// 3 means bit fields, which still have plain rows.
constexpr size_t bmpPixelOffsetAt = 10;
constexpr size_t bmpWidthAt = 18;
constexpr size_t bmpHeightAt = 22;
constexpr size_t bmpBitCountAt = 28;
constexpr size_t bmpCompressionAt = 30;
constexpr uint32_t bmpUncompressed = 0;
constexpr uint32_t bmpBitFields = 3;

// Little-endian; the caller must leave four bytes from `at`, which pixelRows ensures by requiring
// the whole 54-byte header first.
uint32_t readUint32(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    return value;
}

uint16_t readUint16(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

bool isHidden(const std::string& name) {
    return !name.empty() && name[0] == '.';
}

// Whether the name is UTF-8 throughout: the page asks for files by names
// the browser writes in UTF-8, and has no way to ask for other bytes.
bool isUtf8(std::string_view name) {
    // An empty name counts as UTF-8.
    for (size_t at = 0; at < name.size();) {
        auto byte = static_cast<uint8_t>(name[at]);
        // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
        // 11110xxx is 4; any other lead byte, including a stray continuation byte, is rejected.
        size_t length = byte < 0x80           ? 1
                        : (byte >> 5) == 0x6  ? 2
                        : (byte >> 4) == 0xe  ? 3
                        : (byte >> 3) == 0x1e ? 4
                                              : 0;
        if (length == 0 || at + length > name.size()) return false;
        // The lead byte keeps only its payload bits: the mask 0x7f >> length is 0x1f for length 2,
        // 0x0f for 3 and 0x07 for 4.
        uint32_t code = length == 1 ? byte : byte & (0x7f >> length);
        for (size_t i = 1; i < length; ++i) {
            auto next = static_cast<uint8_t>(name[at + i]);
            if ((next & 0xc0) != 0x80) return false;
            code = code << 6 | (next & 0x3f);
        }
        // Overlong forms, code points above U+10FFFF and surrogates are rejected. For example, C3
        // A9 decodes to 0x1f&0xC3=3, then 3<<6|0x29=0xE9, which passes; C0 80 decodes to 0, which
        // is below 0x80 and fails.
        constexpr uint32_t leastOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
        bool surrogate = code >= 0xd800 && code <= 0xdfff;
        if (code < leastOfLength[length] || code > 0x10ffff || surrogate) return false;
        at += length;
    }
    return true;
}

// The name with each byte that is not UTF-8 as \xNN, for the author.
std::string escapedName(std::string_view name) {
    static constexpr char digits[] = "0123456789ABCDEF";
    constexpr size_t longestSequence = 4;
    std::string text;
    for (size_t at = 0; at < name.size();) {
        size_t length = 1;
        // Finds the shortest prefix, of one to four bytes, that is valid UTF-8; if there is none,
        // only the first byte is escaped and the search starts again after it. So 'a', 0xFF, 'b'
        // becomes "a\xFFb".
        while (length <= longestSequence && !isUtf8(name.substr(at, length)))
            ++length;
        // substr stops at the end of the name, so this check keeps a sequence cut short by the end
        // escaped as bytes rather than copied.
        if (length <= longestSequence && at + length <= name.size()) {
            text.append(name.substr(at, length));
            at += length;
            continue;
        }
        auto byte = static_cast<uint8_t>(name[at++]);
        text += "\\x";
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

// Names come out relative to the castle folder ("img/..."). Entries are taken in byte order of
// their names, and a subfolder's files are inserted at the point where the subfolder sorts.
// Entries that are neither files nor folders are skipped. The first failure stops the whole walk.
bool walkFolder(const std::string& castleDir, const std::string& folder,
                std::vector<std::string>& names, std::string& why) {
    std::string full = castleDir + "/" + folder;
    std::vector<FolderEntry> entries;
    if (!listFolder(full, entries, why)) {
        why = folder + " cannot be read: " + why;
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    for (const FolderEntry& entry : entries) {
        // Hidden entries are skipped before the UTF-8 check, so a badly named hidden file never
        // causes a failure.
        if (isHidden(entry.name)) continue;
        std::string name = folder + "/" + entry.name;
        if (!isUtf8(entry.name)) {
            why = folder + "/" + escapedName(entry.name) +
                  " has a name that is not UTF-8, which a web page cannot ask for: rename it";
            return false;
        }
        if (entry.kind == EntryKind::Folder) {
            if (!walkFolder(castleDir, name, names, why)) return false;
        } else if (entry.kind == EntryKind::File) {
            names.push_back(std::move(name));
        }
    }
    return true;
}

// The numbers of game.txt as the map is read for the order: every run of
// digits, a minus sign before it taken along, up to the map's last.
std::vector<long long> leadingNumbers(std::string_view text) {
    std::vector<long long> numbers;
    size_t i = 0;
    auto isDigit = [&](size_t at) {
        return at < text.size() && text[at] >= '0' && text[at] <= '9';
    };
    while (i < text.size() && numbers.size() < mapNumbers) {
        bool negative = text[i] == '-' && isDigit(i + 1);
        if (!negative && !isDigit(i)) {
            ++i;
            continue;
        }
        if (negative) ++i;
        long long value = 0;
        for (; isDigit(i); ++i)
            value = std::min(farNumber, value * 10 + (text[i] - '0'));
        numbers.push_back(negative ? -value : value);
    }
    return numbers;
}

// For example, row 2, column 5, facing 1 and ".bmp" give "img/2_5_w.bmp"; facing must be 0 to 3.
std::string viewName(long long row, long long column, int facing, const char* extension) {
    return "img/" + std::to_string(row) + "_" + std::to_string(column) + "_" +
           facingLetters[facing] + extension;
}

// gzipSize is the quick-gzip size of input and is only set once the data has been found to be a
// picture; deltas names the filter applied to input, if any.
struct Candidate {
    std::string input;
    size_t gzipSize = 0;
    std::optional<RowDeltas> deltas;
};

// The bytes to gzip: the file, or its rows as differences where that
// gzips smaller, as PNG's filters do.
Candidate prepared(std::string_view data) {
    Candidate best{std::string(data), 0, std::nullopt};
    std::optional<PixelRows> rows = pixelRows(data);
    if (!rows) return best;
    best.gzipSize = gzipBytes(best.input, GzipEffort::Quick).size();
    const std::array<std::vector<uint64_t>, 3> choices = {
        std::vector<uint64_t>{rows->stride}, std::vector<uint64_t>{rows->pixelBytes},
        std::vector<uint64_t>{rows->stride, rows->pixelBytes}};
    for (const std::vector<uint64_t>& distances : choices) {
        RowDeltas deltas{rows->from, rows->to, distances};
        std::string input(data);
        subtractDeltas(input, deltas);
        size_t size = gzipBytes(input, GzipEffort::Quick).size();
        if (size < best.gzipSize) best = {std::move(input), size, std::move(deltas)};
    }
    return best;
}

bool writeFileMakingFolders(const std::string& path, const std::string& bytes, std::string& why) {
    size_t slash = path.find_last_of('/');
    // A path with no slash is written as it stands, without making any folder.
    if (slash != std::string::npos && !makeFolders(path.substr(0, slash))) {
        why = "cannot make the folder " + path.substr(0, slash);
        return false;
    }
    if (writeWholeFile(path, bytes) != 0) {
        // errno is read straight after the failed write, before anything else can change it.
        why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool readCastleFile(const std::string& castleDir, const std::string& name, std::string& data,
                    std::string& why) {
    std::string path = castleDir + "/" + name;
    uint64_t size = 0;
    std::string reason;
    // The size is checked before reading, so a file that is too large is refused without loading
    // it.
    if (!fileSize(path, size, reason)) {
        why = name + " cannot be read: " + reason;
        return false;
    }
    if (size > largestPackedInput) {
        why = name + " is " + std::to_string(size) + " bytes, too large to pack (at most " +
              std::to_string(largestPackedInput) + "; hosts take 25 MiB)";
        return false;
    }
    if (!readWholeFile(path, data, reason)) {
        why = name + " cannot be read: " + reason;
        return false;
    }
    return true;
}

// One file read, packed and written; its entry keeps no body.
bool packOne(const std::string& castleDir, const std::string& outDir, const std::string& name,
             PackedFile& entry, std::string& why) {
    std::string data;
    if (!readCastleFile(castleDir, name, data, why)) return false;
    if (!packFile(name, data, entry, why)) return false;
    // The limit applies to what travels, the packed body, not to the file's own size.
    if (entry.bytes > largestHostedFile) {
        why = name + " is " + std::to_string(entry.bytes) +
              " bytes even packed, over the 25 MiB hosts take";
        return false;
    }
    if (!writeFileMakingFolders(outDir + "/" + entry.href, entry.body, why)) return false;
    // Once written, the body is dropped and its capacity released, so the entries of many files do
    // not hold every body in memory at once.
    entry.body.clear();
    entry.body.shrink_to_fit();
    return true;
}

}  // namespace

bool castleFileNames(const std::string& castleDir, std::vector<std::string>& names,
                     std::string& why) {
    names.clear();
    EntryKind kind;
    // game.txt is listed whenever its path exists, whatever kind of entry it is; img and sfx are
    // walked only if they are folders, and a missing one is not an error.
    if (pathKind(castleDir + "/" + gameFileName, kind)) names.push_back(gameFileName);
    for (const char* folder : {"img", "sfx"}) {
        if (pathKind(castleDir + "/" + folder, kind) && kind == EntryKind::Folder &&
            !walkFolder(castleDir, folder, names, why)) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> viewOrder(std::string_view gameText) {
    std::vector<long long> numbers = leadingNumbers(gameText);
    if (numbers.size() < mapNumbers) return {};
    using Cell = std::pair<long long, long long>;
    // A room is any map cell whose number is not zero.
    std::set<Cell> rooms;
    for (int r = 0; r < mapRows; ++r) {
        for (int c = 0; c < mapColumns; ++c) {
            if (numbers[r * mapColumns + c] != 0) rooms.insert({r, c});
        }
    }
    long long column = numbers[mapColumns * mapRows];
    long long row = numbers[mapColumns * mapRows + 1];
    long long facing = numbers[mapColumns * mapRows + 2];
    Cell start{row, column};
    // Breadth first: the cells come in order of their walking distance.
    std::vector<Cell> reached = {start};
    std::set<Cell> seen = {start};
    constexpr std::array<Cell, 4> steps = {Cell{-1, 0}, Cell{1, 0}, Cell{0, -1}, Cell{0, 1}};
    for (size_t i = 0; i < reached.size(); ++i) {
        for (const Cell& step : steps) {
            Cell near{reached[i].first + step.first, reached[i].second + step.second};
            if (rooms.count(near) && seen.insert(near).second) reached.push_back(near);
        }
    }
    std::vector<std::string> names;
    for (const Cell& cell : reached) {
        std::vector<int> order = {0, 1, 2, 3};
        if (cell == start && facing >= 0 && facing < facingCount) {
            // Moves the start facing to the front and leaves the rest in order, so facing 2 turns
            // {0,1,2,3} into {2,0,1,3}. A facing outside 0 to 3 leaves the order unchanged.
            std::rotate(order.begin(), order.begin() + facing, order.begin() + facing + 1);
        }
        // A view's words (for players who hear the game) come just before
        // its picture: a few hundred bytes, wanted at the same moment.
        for (int f : order) {
            names.push_back(viewName(cell.first, cell.second, f, ".txt"));
            names.push_back(viewName(cell.first, cell.second, f, ".bmp"));
        }
    }
    return names;
}

std::vector<std::string> fetchOrder(const std::vector<std::string>& names,
                                    std::string_view gameText, size_t& firstCount) {
    std::set<std::string> present(names.begin(), names.end());
    std::vector<std::string> ordered;
    std::set<std::string> placed;
    auto place = [&](const std::string& name) {
        // A name is placed only if the folder has it and it has not been placed yet. Views with no
        // file are dropped, and each later phase skips names already placed.
        if (present.count(name) && placed.insert(name).second) ordered.push_back(name);
    };
    for (const std::string& name : neededFirst)
        place(name);
    for (const std::string& name : names) {
        if (name.compare(0, soundFolder.size(), soundFolder) == 0) place(name);
    }
    // firstCount counts the needed files that exist plus every sound, and nothing more.
    firstCount = ordered.size();
    for (const std::string& name : viewOrder(gameText))
        place(name);
    // Anything not placed yet, such as views of rooms that cannot be reached, follows in folder
    // order.
    for (const std::string& name : names)
        place(name);
    return ordered;
}

std::optional<PixelRows> pixelRows(std::string_view bytes) {
    if (bytes.size() < bmpHeaderBytes || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
    uint64_t offset = readUint32(bytes, bmpPixelOffsetAt);
    int64_t width = static_cast<int32_t>(readUint32(bytes, bmpWidthAt));
    int64_t height = static_cast<int32_t>(readUint32(bytes, bmpHeightAt));
    // A negative height marks rows stored top-down; only the row count matters here.
    if (height < 0) height = -height;
    uint16_t bitCount = readUint16(bytes, bmpBitCountAt);
    uint32_t compression = readUint32(bytes, bmpCompressionAt);
    if ((bitCount != 24 && bitCount != 32) ||
        (compression != bmpUncompressed && compression != bmpBitFields) || width <= 0) {
        return std::nullopt;
    }
    // Each row is rounded up to a multiple of 4 bytes. A 3-pixel-wide 24-bit row holds 9 bytes and
    // takes (72+31)/32*4 = 12.
    uint64_t stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    uint64_t end = offset + stride * static_cast<uint64_t>(height);
    // Pictures with fewer than two rows, or whose rows run past the end of the file, are not
    // filtered.
    if (end > bytes.size() || height < 2) return std::nullopt;
    return PixelRows{offset, end, stride, static_cast<uint32_t>(bitCount / 8)};
}

void subtractDeltas(std::string& bytes, const RowDeltas& deltas) {
    for (uint64_t distance : deltas.distances) {
        // Later bytes first, so that each takes the original.
        for (uint64_t i = deltas.to; i-- > deltas.from + distance;) {
            bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) -
                                         static_cast<uint8_t>(bytes[i - distance]));
        }
    }
}

void addDeltas(std::string& bytes, const RowDeltas& deltas) {
    // The distances are undone in reverse order, each running forward so that the byte `distance`
    // back is already restored: 10, 3, 2 become 10, 13, 15 again.
    for (auto distance = deltas.distances.rbegin(); distance != deltas.distances.rend();
         ++distance) {
        for (uint64_t i = deltas.from + *distance; i < deltas.to; ++i) {
            bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) +
                                         static_cast<uint8_t>(bytes[i - *distance]));
        }
    }
}

bool unpacksTo(const PackedFile& packed, std::string_view data) {
    if (!packed.gzip) return packed.body == data;
    std::string back;
    // The output is capped at the original size, so a body that inflates to more than that fails
    // instead of growing.
    if (!gunzipBytes(packed.body, data.size(), back) || back.size() != data.size()) return false;
    if (packed.deltas) addDeltas(back, *packed.deltas);
    return back == data;
}

bool packFile(const std::string& name, std::string_view data, PackedFile& packed,
              std::string& why) {
    Candidate candidate = prepared(data);
    std::string body = gzipBytes(candidate.input, GzipEffort::Best);
    candidate.input.clear();
    // gzipBytes gives an empty string only when it cannot get a compressor; any gzip stream, even
    // of no bytes, has a header.
    if (body.empty()) {
        why = name + " cannot be packed: out of memory";
        return false;
    }
    packed.name = name;
    packed.size = data.size();
    // The gzip is kept only if it beats the file by the smallest saving: a 1000-byte file stays
    // gzipped only if the body is under 970 bytes.
    packed.gzip =
        static_cast<double>(body.size()) < static_cast<double>(data.size()) * (1 - smallestSaving);
    // Deltas only make sense inside the gzip; when the raw file is sent, its filter is dropped
    // with it.
    packed.deltas = packed.gzip ? std::move(candidate.deltas) : std::nullopt;
    packed.body = packed.gzip ? std::move(body) : std::string(data);
    packed.bytes = packed.body.size();
    packed.href = castleFolder + name + (packed.gzip ? gzipSuffix : "");
    // What the page will do with the body: the file's bytes again, or the
    // packing is wrong and nothing of it may go out.
    if (!unpacksTo(packed, data)) {
        why = name + " does not unpack to its own bytes: the packer is at fault";
        return false;
    }
    return true;
}

std::string manifestJson(const std::vector<PackedFile>& files,
                         const std::vector<ProgramFile>& program) {
    using Json = nlohmann::ordered_json;
    Json list = Json::array();
    for (const PackedFile& file : files) {
        // ordered_json keeps the keys in the order they are written here.
        Json entry = {{"name", file.name},
                      {"href", file.href},
                      {"size", file.size},
                      {"bytes", file.bytes},
                      {"gzip", file.gzip}};
        if (file.deltas) {
            entry["deltas"] = {{"from", file.deltas->from},
                               {"to", file.deltas->to},
                               {"distances", file.deltas->distances}};
        }
        entry["first"] = file.first;
        list.push_back(std::move(entry));
    }
    Json programList = Json::array();
    for (const ProgramFile& file : program) {
        programList.push_back({{"href", file.href}, {"bytes", file.bytes}});
    }
    Json manifest = {{"files", std::move(list)}, {"program", std::move(programList)}};
    // Any invalid UTF-8 in a string is replaced rather than thrown on.
    return manifest.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool packCastle(const std::string& castleDir, const std::string& outDir,
                const std::vector<ProgramFile>& program, unsigned threads, std::string& why) {
    std::vector<std::string> names;
    if (!castleFileNames(castleDir, names, why)) return false;
    std::string gameText;
    std::string ignored;
    if (std::find(names.begin(), names.end(), gameFileName) != names.end()) {
        // A failed read leaves the text empty, so viewOrder gives nothing and the views follow the
        // folder order.
        readWholeFile(castleDir + "/" + gameFileName, gameText, ignored);
    }
    size_t firstCount = 0;
    std::vector<std::string> ordered = fetchOrder(names, gameText, firstCount);
    gameText.clear();

    std::vector<PackedFile> entries(ordered.size());
    std::vector<std::string> failures(ordered.size());
    // Each thread claims the next index from the shared counter, so each file is packed exactly
    // once. Each thread writes only to its own entries[i] and failures[i], which needs no lock.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        // After any failure, no thread starts a new file; files already under way finish.
        for (size_t i = next++; i < ordered.size() && !failed; i = next++) {
            bool packed = false;
            try {
                packed = packOne(castleDir, outDir, ordered[i], entries[i], failures[i]);
            } catch (const std::bad_alloc&) {
                failures[i] = ordered[i] + " cannot be packed: out of memory";
            }
            if (!packed) failed = true;
        }
    };
    std::vector<std::thread> helpers;
    // A thread count of 0 is taken as 1. The calling thread works too, so `threads - 1` helpers
    // are started.
    for (unsigned t = 1; t < std::max(1u, threads); ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    // The failure reported is the first in fetch order, not necessarily the first to happen.
    for (const std::string& failure : failures) {
        if (!failure.empty()) {
            why = failure;
            return false;
        }
    }
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].first = i < firstCount;
    // The manifest is written only after every file has been packed and written.
    return writeFileMakingFolders(outDir + "/" + castleFolder + "manifest.json",
                                  manifestJson(entries, program), why);
}

}  // namespace drusk::publish
