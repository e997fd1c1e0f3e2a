#include "check/castle.h"

#include <sys/stat.h>

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "audio/mixer.h"
#include "check/castle_platform.h"
#include "check/findings.h"
#include "check/text.h"
#include "textin/data_file.h"
#include "textin/field_reader.h"
#include "textin/own_threads.h"
#include "textin/program.h"

namespace drusk::check {

namespace {

// A colour no loader writes into a fresh image by chance when the other
// fill is maskColour: pixels that hold both fills after two loads were
// never written.
constexpr Colour probeFill = 0x00000000;

// Of each message: the lines the panel shows and the one cut in half, and
// of each as much as a finding quotes of what is cut off. Bounded, so a
// message line of a gigabyte costs the checker no more than a short one.
constexpr LineCap checkedMessage{'^', visibleMessage.segments, 4096};

// The picture format a file's first bytes name, for a file named .bmp that
// is none. Opened as the game opens its pictures, by the UTF-8 path.
std::string formatByFirstBytes(const std::string& path) {
    int fd = openDataFile(path);
    if (fd == noDataFile) return "";
    unsigned char b[12] = {};
    long long got = readDataAt(fd, b, sizeof b, 0);
    ::close(fd);
    size_t n = got > 0 ? static_cast<size_t>(got) : 0;
    auto starts = [&](const char* magic, size_t size, size_t at = 0) {
        return n >= at + size && std::memcmp(b + at, magic, size) == 0;
    };
    if (starts("\x89PNG", 4)) return "PNG";
    if (starts("\xFF\xD8\xFF", 3)) return "JPEG";
    if (starts("GIF8", 4)) return "GIF";
    if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return "WebP";
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return "TIFF";
    if (starts("\0\0\1\0", 4)) return "Windows icon";
    return "";
}

void fillImage(Image* image, Colour colour) {
    for (uint32_t y = 0; y < image->header.height; ++y) {
        uint32_t* row = imageRow(image, y);
        for (uint32_t x = 0; x < image->header.width; ++x)
            row[x] = colour;
    }
}

// Loads the file a second time over another fill to see which rows the
// first load wrote.
void findRowsWritten(const std::string& path, const Image* loaded, PictureReport& report) {
    OwnedImage probe(createImage(viewWidth, viewHeight));
    if (!probe) return;
    fillImage(probe.get(), probeFill);
    loadBitmap(path, probe.get());
    for (uint32_t y = 0; y < loaded->header.height; ++y) {
        const uint32_t* a = imageRow(loaded, y);
        const uint32_t* b = imageRow(probe.get(), y);
        bool written = false;
        for (uint32_t x = 0; x < loaded->header.width && !written; ++x)
            written = a[x] != maskColour || b[x] != probeFill;
        if (!written) continue;
        ++report.rowsWritten;
        if (report.firstRowWritten < 0) report.firstRowWritten = static_cast<int32_t>(y);
        report.lastRowWritten = static_cast<int32_t>(y);
    }
}

// `image` holds what the load wrote; it is looked at only for a file whose
// pixel data is damaged, and may be null for others.
void describeFile(const std::string& path, const Image* image, const BitmapFacts& facts,
                  PictureReport& report) {
    report.fileWidth = static_cast<int32_t>(facts.width);
    report.fileHeight = static_cast<int32_t>(facts.height < 0 ? -facts.height : facts.height);
    if (report.result != BadFile) return;
    if (facts.refusal == BitmapRefusal::None) findRowsWritten(path, image, report);
    if (report.rowsWritten == 0) {
        report.why = bitmapRefusalReason(facts);
        if (facts.refusal == BitmapRefusal::NotBitmap) {
            report.realFormat = formatByFirstBytes(path);
            if (!report.realFormat.empty())
                report.why = "it is a " + report.realFormat +
                             " picture named .bmp, not a BMP file (a BMP file starts with the "
                             "letters BM)";
        }
    } else {
        report.why = "its pixel data ends early or is damaged: only rows " +
                     std::to_string(report.firstRowWritten) + " to " +
                     std::to_string(report.lastRowWritten) + " of " + std::to_string(viewHeight) +
                     " are drawn";
    }
}

// Without a preview no pixel is needed: the file is read as the loader
// reads it, and only a damaged one is loaded to see how far it draws.
void measurePicture(LoadedCastle& castle, const std::string& name, PictureReport& report) {
    report.name = name;
    std::string path = castle.dir + "/" + name;
    report.exists = fileExists(path);
    if (!report.exists) {
        report.openError = whyNotOpened(path);
        return;
    }
    BitmapFacts facts;
    report.result = measureBitmap(path, viewWidth, viewHeight, &facts);
    if (report.result == BadFile && facts.refusal == BitmapRefusal::None) {
        if (!castle.scratch) castle.scratch.reset(createImage(viewWidth, viewHeight));
        if (castle.scratch) loadPictureInto(castle.dir, name, castle.scratch.get(), report);
        return;
    }
    describeFile(path, nullptr, facts, report);
}

struct HandlerContext {
    LoadedCastle* castle;
};

// The checker's room-cell handler: loads the four pictures as the game's
// does, but goes on past a missing one.
void loadRoomPictures(int32_t column, int32_t row, void* context) {
    LoadedCastle& castle = *static_cast<HandlerContext*>(context)->castle;
    if (column < 0 || column >= mapColumns || row < 0 || row >= mapRows) return;
    for (Facing facing = north; facing <= east; ++facing) {
        PictureReport report;
        report.column = column;
        report.row = row;
        report.facing = facing;
        std::string name = viewPictureName(column, row, facing);
        if (castle.keepViews) {
            OwnedImage image = loadPicture(castle.dir, name, report);
            castle.views.images[column][row][facing] = image.get();
            if (image) castle.images.push_back(std::move(image));
        } else {
            measurePicture(castle, name, report);
        }
        castle.viewReports.push_back(std::move(report));
    }
}

// The lines the reader took something from, which findings point at.
std::set<int64_t> linesToKeep(const GameFileRecord& record) {
    std::set<int64_t> keep;
    for (int row = 0; row < mapRows; ++row)
        for (int column = 0; column < mapColumns; ++column)
            keep.insert(record.cellLine[row][column]);
    keep.insert(record.startLine, record.startLine + 3);
    for (int slot = 0; slot < record.storedRecords; ++slot) {
        keep.insert(record.separatorLine[slot]);
        keep.insert(record.eventLine[slot]);
    }
    for (const RunOnRead& read : record.runOnReads)
        keep.insert(read.firstLine);
    keep.insert(record.firstSurplusLine);
    return keep;
}

// Keeps what the checks need of one line: the lines the reader took from
// and the record-like ones by number, the others only while they are the
// last.
void noteLine(SourceLines& lines, const std::set<int64_t>& keep, const std::set<int64_t>& records,
              int64_t startLine, int64_t number, std::string& text, int64_t length,
              std::string& last, int64_t& lastLength) {
    lines.count = number;
    if (text.find_first_not_of(" \t") != std::string::npos) lines.lastNonBlank = number;
    // Records parted by tabs or semicolons count too: they are what an
    // author wrote as records, and findings name them when they are lost.
    bool recordLike = number > startLine && text.size() >= 9 &&
                      (looksLikeEventRecord(text) || looksLikeEventRecord(text, '\t') ||
                       looksLikeEventRecord(text, ';'));
    bool lost = recordLike && !records.count(number);
    if (lost) ++lines.lostRecordLikeCount;
    if (recordLike &&
        (!lost || lines.lostRecordLikeCount <= static_cast<int64_t>(keptLostRecordLines)))
        lines.recordLike.insert(number);
    if (keep.count(number) || lines.recordLike.count(number) || number == 1) {
        lines.kept[number] = text;
        lines.lengths[number] = length;
    }
    // The last line is kept for findings about what the file lacks at its
    // end.
    std::swap(last, text);
    lastLength = length;
}

// Reads game.txt again, with the reader's own line rules.
void readSourceLines(const std::string& path, const GameFileRecord& record, SourceLines& lines) {
    FieldReader reader;
    if (open(reader, path) != 0) return;
    lines.byteSize = reader.size;
    unsigned char first[4];
    long long got = readDataAt(reader.fd, first, sizeof first, 0);
    if (got > 0) lines.firstBytes.assign(reinterpret_cast<char*>(first), static_cast<size_t>(got));
    std::set<int64_t> keep = linesToKeep(record);
    std::set<int64_t> records(record.eventLine, record.eventLine + record.storedRecords);
    int64_t startLine = record.startLine[2];
    std::string text, last;
    int64_t length = 0, lastLength = 0;
    for (int64_t number = 1; readCountedLine(reader, keptLineBytes, text, length); ++number)
        noteLine(lines, keep, records, startLine, number, text, length, last, lastLength);
    if (lines.count > 0 && !lines.kept.count(lines.count)) {
        lines.kept[lines.count] = std::move(last);
        lines.lengths[lines.count] = lastLength;
    }
    close(reader);
}

// Names an author gives game.txt by mistake: another case, a doubled or
// other extension.
bool nearGameFileName(const std::string& name) {
    std::string low = lowered(name);
    return low == "game.txt" || low == "game" || low.rfind("game.txt.", 0) == 0 ||
           low == "game.text" || low == "games.txt";
}

// Why game.txt cannot be read: not there (and what is there instead), or
// there but not readable.
LoadFailure gameFileFailure(const std::string& dir, const std::string& gamePath) {
    PathKind kind = pathKind(gamePath);
    if (kind != PathKind::Nothing) {
        if (kind != PathKind::PlainFile) return {gamePath + ": not a plain file", ""};
        if (::access(gamePath.c_str(), R_OK) != 0) {
            return {gamePath + ": cannot be read: " + std::strerror(errno),
                    "give the castle's author read permission: chmod a+r " + gamePath};
        }
        return {gamePath + ": cannot be read", ""};
    }
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (nearGameFileName(name)) {
            return {gamePath + ": there is no game.txt in this directory, but there is " + name +
                        "; the game reads only game.txt",
                    "rename " + dir + "/" + name + " to " + gamePath};
        }
    }
    if (::access(dir.c_str(), R_OK | X_OK) != 0 && errno == EACCES)
        return {dir + ": cannot be read: " + std::strerror(EACCES), ""};
    return {gamePath + ": cannot be read: there is no game.txt in this directory", ""};
}

}  // namespace

void loadPictureInto(const std::string& dir, const std::string& name, Image* image,
                     PictureReport& report) {
    report.name = name;
    std::string path = dir + "/" + name;
    report.exists = fileExists(path);
    if (!report.exists) return;
    // As the game loads its views: each pixel written once, by the picture
    // or with the mask colour where it does not reach.
    BitmapFacts facts;
    report.result = loadBitmapIntoNewImage(path, image, &facts);
    describeFile(path, image, facts, report);
}

// Why the loader refused a file it wrote nothing of, from what its own
// header reading said.
std::string bitmapRefusalReason(const BitmapFacts& f) {
    switch (f.refusal) {
        case BitmapRefusal::NotBitmap:
            return "it is not a BMP file (a BMP file starts with the letters BM)";
        case BitmapRefusal::HeaderCut:
            return "the file ends inside its header";
        case BitmapRefusal::HeaderSize:
            return "its header is damaged (an info header of " + std::to_string(f.headerSize) +
                   " bytes)";
        case BitmapRefusal::Planes:
            return "its header is damaged (" + std::to_string(f.planes) +
                   " planes; a BMP file has 1)";
        case BitmapRefusal::Width:
            return "its header is damaged (width " + std::to_string(f.width) + ")";
        case BitmapRefusal::Height:
            return "its header is damaged (height 0)";
        case BitmapRefusal::Compression:
            return "it uses compression " + std::to_string(f.compression) +
                   ", which the game does not read (save it uncompressed)";
        case BitmapRefusal::TopDownRunLength:
            return "it is stored top row first with run-length compression, which the game does "
                   "not read";
        case BitmapRefusal::BitCount:
            return "it has " + std::to_string(f.bits) +
                   " bits per pixel; the game reads 1, 4, 8, 16, 24 and 32";
        case BitmapRefusal::RunLengthBits:
            return "it uses run-length compression with " + std::to_string(f.bits) +
                   " bits per pixel, which the game does not read";
        case BitmapRefusal::BitFieldsOnIndices:
            return "it uses bit-field compression (3) with " + std::to_string(f.bits) +
                   " bits per pixel, which the game does not read (save it uncompressed with its "
                   "colour table)";
        case BitmapRefusal::MasksCut:
            return "the file ends inside its bit-field masks";
        case BitmapRefusal::RowLongerThanFile:
            return "its header is damaged: one row of " + std::to_string(f.width) +
                   " pixels needs more bytes than the whole file holds";
        case BitmapRefusal::None:
            break;
    }
    return "its pixel data ends early or is damaged, so nothing of it is drawn";
}

OwnedImage loadPicture(const std::string& dir, const std::string& name, PictureReport& report) {
    report.name = name;
    report.exists = fileExists(dir + "/" + name);
    if (!report.exists) {
        report.openError = whyNotOpened(dir + "/" + name);
        return nullptr;
    }
    OwnedImage image(createImage(viewWidth, viewHeight));
    if (image) loadPictureInto(dir, name, image.get(), report);
    return image;
}

std::string whyNotOpened(const std::string& path) {
    switch (pathKind(path)) {
        case PathKind::Nothing:
            return "";
        case PathKind::Directory:
            return notOpenedDirectory;
        case PathKind::Other:
            return notOpenedNotPlain;
        case PathKind::PlainFile:
            break;
    }
    if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return "";
}

const std::string& lineText(const LoadedCastle& castle, int64_t line) {
    static const std::string none;
    auto it = castle.lines.kept.find(line);
    return it == castle.lines.kept.end() ? none : it->second;
}

bool facingFieldIsLetter(const std::string& field) {
    std::string letter = lowered(trimmedBlanks(field));
    return letter == "n" || letter == "w" || letter == "s" || letter == "e";
}

bool looksLikeEventRecord(const std::string& line, char separator) {
    std::string fields[3];
    size_t from = 0;
    for (int i = 0; i < 5; ++i) {
        size_t end = line.find(separator, from);
        if (end == std::string::npos) return false;
        if (i < 3) fields[i] = line.substr(from, end - from);
        from = end + 1;
    }
    return integerFieldIsExact(trimmedBlanks(fields[0])) &&
           integerFieldIsExact(trimmedBlanks(fields[1])) && facingFieldIsLetter(fields[2]);
}

LoadFailure loadCastle(const std::string& dir, LoadedCastle& castle, bool keepViews) {
    castle.keepViews = keepViews;
    struct stat info;
    if (::stat(dir.c_str(), &info) != 0) {
        return {dir + (errno == EACCES ? ": cannot be read: " + std::string(std::strerror(errno))
                                       : ": no such directory"),
                ""};
    }
    if (!S_ISDIR(info.st_mode)) return {dir + ": not a directory", ""};
    castle.dir = dir;
    while (castle.dir.size() > 1 && castle.dir.back() == '/')
        castle.dir.pop_back();
    castle.gameRoot = gameRootOf(castle.dir);

    std::string gamePath = castle.dir + "/" + gameFileName;
    FieldReader reader;
    if (open(reader, gamePath) != 0) return gameFileFailure(castle.dir, gamePath);
    // A page has no threads of its own: there the music is asked when the
    // findings need the answer.
    constexpr std::launch musicLaunch = ownThreads ? std::launch::async : std::launch::deferred;
    castle.musicPlays =
        std::async(musicLaunch, musicFilePlays, castle.dir + "/" + musicName).share();
    castle.gameOver = loadPicture(castle.dir, gameOverName, castle.gameOverReport);
    HandlerContext context{&castle};
    // More than the game keeps, so that a finding can quote what is cut.
    castle.record.messageCap = checkedMessage;
    loadGameData(reader, castle.data, loadRoomPictures, &context, &castle.record);
    castle.title = loadPicture(castle.dir, titleName, castle.titleReport);
    readSourceLines(gamePath, castle.record, castle.lines);
    return {};
}

}  // namespace drusk::check
