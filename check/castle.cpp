#include "check/castle.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "check/findings.h"
#include "textin/field_reader.h"
#include "textin/program.h"

namespace drusk::check {

namespace {

// A colour no loader writes into a fresh image by chance when the other
// fill is maskColour: pixels that hold both fills after two loads were
// never written.
constexpr Colour probeFill = 0x00000000;

// The fields of a BMP header that say why a file is refused; all zero
// when the file is too short to hold them.
struct BmpHeader {
    bool signature = false;
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;
    uint32_t planes = 0;
    uint32_t bits = 0;
    uint32_t compression = 0;
    bool complete = false;
};

uint32_t little(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

BmpHeader readBmpHeader(const std::string& path) {
    BmpHeader h;
    unsigned char bytes[64] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    std::streamsize got = in.gcount();
    h.signature = got >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    if (got < 18) return h;
    h.headerSize = little(bytes + 14, 4);
    if (h.headerSize == 12 && got >= 26) {
        h.width = little(bytes + 18, 2);
        h.height = little(bytes + 20, 2);
        h.planes = little(bytes + 22, 2);
        h.bits = little(bytes + 24, 2);
        h.complete = true;
    } else if (h.headerSize >= 16 && got >= 30) {
        h.width = static_cast<int32_t>(little(bytes + 18, 4));
        h.height = static_cast<int32_t>(little(bytes + 22, 4));
        h.planes = little(bytes + 26, 2);
        h.bits = little(bytes + 28, 2);
        if (h.headerSize >= 20 && got >= 34) h.compression = little(bytes + 30, 4);
        h.complete = true;
    }
    return h;
}

bool readableBitCount(uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Why the loader refused a file it wrote nothing of.
std::string refusalReason(const BmpHeader& h) {
    if (!h.signature) return "it is not a BMP file (a BMP file starts with the letters BM)";
    if (h.headerSize != 12 && h.headerSize < 16)
        return "its header is damaged (an info header of " + std::to_string(h.headerSize) +
               " bytes)";
    if (!h.complete) return "the file ends inside its header";
    if (h.compression > 3)
        return "it uses compression " + std::to_string(h.compression) +
               ", which the game does not read (save it uncompressed)";
    if (!readableBitCount(h.bits))
        return "it has " + std::to_string(h.bits) +
               " bits per pixel; the game reads 1, 4, 8, 16, 24 and 32";
    if ((h.compression == 1 && h.bits != 8) || (h.compression == 2 && h.bits != 4))
        return "it uses run-length compression with " + std::to_string(h.bits) +
               " bits per pixel, which the game does not read";
    if (h.height < 0 && (h.compression == 1 || h.compression == 2))
        return "it is stored top row first with run-length compression, which the game does "
               "not read";
    if (h.width < 1 || h.height == 0 || h.planes > 1)
        return "its header is damaged (width " + std::to_string(h.width) + ", height " +
               std::to_string(h.height) + ", " + std::to_string(h.planes) + " planes)";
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

void describeFile(const std::string& path, const Image* image, PictureReport& report) {
    BmpHeader header = readBmpHeader(path);
    if (header.complete) {
        report.fileWidth = static_cast<int32_t>(header.width);
        report.fileHeight =
            static_cast<int32_t>(header.height < 0 ? -header.height : header.height);
    }
    if (report.result != BadFile) return;
    findRowsWritten(path, image, report);
    if (report.rowsWritten == 0) {
        report.why = refusalReason(header);
    } else {
        report.why = "its pixel data ends early or is damaged: only rows " +
                     std::to_string(report.firstRowWritten) + " to " +
                     std::to_string(report.lastRowWritten) + " of " + std::to_string(viewHeight) +
                     " are drawn";
    }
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
            if (!castle.scratch) castle.scratch.reset(createImage(viewWidth, viewHeight));
            if (castle.scratch) loadPictureInto(castle.dir, name, castle.scratch.get(), report);
        }
        castle.viewReports.push_back(std::move(report));
    }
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
    fillImage(image, maskColour);
    report.result = loadBitmap(path, image);
    describeFile(path, image, report);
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

    std::string gamePath = castle.dir + "/" + gameFileName;
    FieldReader reader;
    if (open(reader, gamePath) != 0) {
        return {gamePath + ": cannot be read" +
                (::stat(gamePath.c_str(), &info) != 0 ? ": there is no game.txt in this directory"
                                                      : "")};
    }
    castle.gameOver = loadPicture(castle.dir, gameOverName, castle.gameOverReport);
    HandlerContext context{&castle};
    loadGameData(reader, castle.data, loadRoomPictures, &context, &castle.record);
    castle.title = loadPicture(castle.dir, titleName, castle.titleReport);
    castle.lines = splitLines(readWhole(gamePath));
    return {};
}

}  // namespace drusk::check
