/*
 * Keeps the castle for drawing frames and refreshes it from the files in a directory.
 * refreshFrameCastle reads game.txt again on every call and fills each room's four view slots from
 * a picture cache keyed by file name, reloading a picture only when its stamp changed. Any change
 * bumps a generation count, and frameFindings reruns the whole checker only when that count has
 * moved. Findings therefore match the files only as of the last refresh.
 */
#include "editor/core/frame_castle.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "check/checks.h"
#include "game/view_pictures.h"
#include "textin/field_reader.h"

namespace drusk::edit {

namespace {

// A file's size and change time: a picture written anew changes them.
std::string fileStamp(const std::string& path) {
    struct stat info;
    // A file that cannot be stat'ed stamps as "", so its appearing or vanishing still differs from
    // the stamp it had before.
    if (::stat(path.c_str(), &info) != 0) return "";
    return std::to_string(info.st_size) + "/" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

// game.txt is stamped by its bytes' size and hash, not by its time, so rewriting the same bytes
// counts as no change.
std::string contentStamp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::to_string(bytes.size()) + "/" + std::to_string(std::hash<std::string>{}(bytes));
}

struct Refresh {
    FrameCastle* frames;
    const std::string* dir;
    bool changed = false;
};

Image* cachedPicture(Refresh& refresh, const std::string& name) {
    std::string stamp = fileStamp(*refresh.dir + "/" + name);
    // A name seen for the first time gets an empty entry and is loaded. std::map nodes do not
    // move, so the pointers views keep into `pictures` stay valid as other names are added.
    auto [entry, added] = refresh.frames->pictures.try_emplace(name);
    CachedPicture& picture = entry->second;
    if (added || picture.stamp != stamp) {
        check::PictureReport report;
        picture.image = check::loadPicture(*refresh.dir, name, report);
        picture.stamp = stamp;
        refresh.changed = true;
    }
    return picture.image.get();
}

// The game's room-cell handler, as the checker's: the four views of the
// room, going on past a missing one.
void roomPictures(int32_t column, int32_t row, void* context) {
    Refresh& refresh = *static_cast<Refresh*>(context);
    // Skips cells outside the map, so the view table is never indexed out of range.
    if (column < 0 || column >= mapColumns || row < 0 || row >= mapRows) return;
    for (Facing facing = north; facing <= east; ++facing)
        refresh.frames->castle.views.images[column][row][facing] =
            cachedPicture(refresh, viewPictureName(column, row, facing));
}

}  // namespace

bool refreshFrameCastle(FrameCastle& frames, const std::string& dir, std::string& error) {
    const std::string gamePath = dir + "/" + check::gameFileName;
    FieldReader reader;
    if (open(reader, gamePath) != 0) {
        error = gamePath + " cannot be opened";
        return false;
    }
    check::LoadedCastle& castle = frames.castle;
    Refresh refresh{&frames, &dir};
    std::string textStamp = contentStamp(gamePath);
    refresh.changed = castle.dir != dir || textStamp != frames.gameTextStamp;
    frames.gameTextStamp = textStamp;
    castle.dir = dir;
    // Everything from the last read is cleared, so a room the map no longer has keeps no view.
    castle.data = GameData{};
    castle.record = GameFileRecord{};
    castle.views = ViewImageTable{};
    loadGameData(reader, castle.data, roomPictures, &refresh, &castle.record);
    std::string gameOverStamp = fileStamp(dir + "/" + check::gameOverName);
    // The first refresh always reads the game-over picture, even though a missing file's ""
    // matches the initial stamp.
    if (!frames.gameOverRead || gameOverStamp != frames.gameOverStamp) {
        castle.gameOver = check::loadPicture(dir, check::gameOverName, castle.gameOverReport);
        frames.gameOverStamp = gameOverStamp;
        frames.gameOverRead = true;
        refresh.changed = true;
    }
    if (refresh.changed) ++frames.generation;
    return true;
}

const check::Findings& frameFindings(FrameCastle& frames, const std::string& dir) {
    if (!frames.findings || frames.findingsGeneration != frames.generation) {
        // The checker reads the whole castle for itself: its findings come
        // from reports on every file, which the frames do not keep.
        check::LoadedCastle checked;
        // If the castle fails to load, the findings are left empty rather than checked.
        check::LoadFailure failure = check::loadCastle(dir, checked, false);
        frames.findings = std::make_unique<check::Findings>(
            failure.reason.empty() ? check::checkCastle(checked) : check::Findings{});
        frames.findingsGeneration = frames.generation;
    }
    return *frames.findings;
}

}  // namespace drusk::edit
