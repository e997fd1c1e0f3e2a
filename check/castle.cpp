#include "check/castle.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "audio/mixer.h"
#include "check/findings.h"
#include "textin/field_reader.h"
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

// Why the loader refused a file it wrote nothing of, from what its own
// header reading said.
std::string refusalReason(const BitmapFacts& f) {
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
        report.why = refusalReason(facts);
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
    if (!report.exists) return;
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

// The game takes its directory from its own resolved program path, up to
// the last slash.
std::string gameRootOf(const std::string& dir) {
    char* resolved = ::realpath(dir.c_str(), nullptr);
    if (!resolved) return dir;
    std::string root = resolved;
    std::free(resolved);
    return root == "/" ? "" : root;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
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

OwnedImage loadPicture(const std::string& dir, const std::string& name, PictureReport& report) {
    report.name = name;
    report.exists = fileExists(dir + "/" + name);
    if (!report.exists) return nullptr;
    OwnedImage image(createImage(viewWidth, viewHeight));
    if (image) loadPictureInto(dir, name, image.get(), report);
    return image;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\x1A') break;  // the reader sees nothing after Ctrl-Z
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.push_back(line);
            line.clear();
            continue;
        }
        line.push_back(c);
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

LoadFailure loadCastle(const std::string& dir, LoadedCastle& castle, bool keepViews) {
    castle.keepViews = keepViews;
    struct stat info;
    if (::stat(dir.c_str(), &info) != 0) return {dir + ": no such directory"};
    if (!S_ISDIR(info.st_mode)) return {dir + ": not a directory"};
    castle.dir = dir;
    while (castle.dir.size() > 1 && castle.dir.back() == '/')
        castle.dir.pop_back();
    castle.gameRoot = gameRootOf(castle.dir);

    std::string gamePath = castle.dir + "/" + gameFileName;
    FieldReader reader;
    if (open(reader, gamePath) != 0) {
        return {gamePath + ": cannot be read" +
                (::stat(gamePath.c_str(), &info) != 0 ? ": there is no game.txt in this directory"
                                                      : "")};
    }
    castle.musicPlays =
        std::async(std::launch::async, musicFilePlays, castle.dir + "/" + musicName).share();
    castle.gameOver = loadPicture(castle.dir, gameOverName, castle.gameOverReport);
    HandlerContext context{&castle};
    // More than the game keeps, so that a finding can quote what is cut.
    castle.record.messageCap = checkedMessage;
    loadGameData(reader, castle.data, loadRoomPictures, &context, &castle.record);
    castle.title = loadPicture(castle.dir, titleName, castle.titleReport);
    castle.lines = splitLines(readWhole(gamePath));
    return {};
}

}  // namespace drusk::check
