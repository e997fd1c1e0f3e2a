#include "publish/publish.h"

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "formats/write_file.h"
#include "publish/bundles.h"
#include "publish/castle_pack.h"
#include "publish/gzip_streams.h"
#include "publish/publish_files.h"
#include "publish/web_assets.h"
#include "publish/web_folder.h"

namespace drusk::publish {

namespace {

// The program as the assets hold it, prepacked with the slow best
// compression when the packages were made, beside the plain files the
// editor's Play runs.
struct ProgramAsset {
    const char* packed;
    const char* plain;
};
constexpr ProgramAsset programAssets[] = {{"drusk.wasm.gz", "drusk.wasm"},
                                          {"drusk.js.gz", "drusk.js"}};
// The largest program the check unpacks: far more than the game's.
constexpr size_t largestProgram = size_t{1} << 30;

// What an earlier publish, or an older publisher, left is not served.
bool clearEarlierPublish(const std::string& outDir, std::string& why) {
    std::vector<FolderEntry> entries;
    if (!listFolder(outDir, entries, why)) {
        why = "cannot read " + outDir + ": " + why;
        return false;
    }
    for (const FolderEntry& entry : entries) {
        const std::string& name = entry.name;
        bool earlier = name == "castle" || name == "castle.data" || name == "castle.js" ||
                       name == workerFile || name.compare(0, 6, "drusk.") == 0;
        if (earlier && !removeAll(outDir + "/" + name)) {
            why = "cannot remove " + outDir + "/" + name + " left by an earlier publish";
            return false;
        }
    }
    return true;
}

// The program goes into the folder as it was prepacked, once it is known
// to unpack to the program itself.
bool copyProgram(const std::string& gameAssets, const std::string& outDir,
                 std::vector<ProgramFile>& program, std::string& why) {
    for (const ProgramAsset& asset : programAssets) {
        std::string packed;
        std::string reason;
        std::string from = gameAssets + "/" + asset.packed;
        if (!readWholeFile(from, packed, reason)) {
            why = "the web assets lack " + from + ": " + reason;
            return false;
        }
        std::string unpacked;
        std::string plain;
        if (!gunzipBytes(packed, largestProgram, unpacked) ||
            (readWholeFile(gameAssets + "/" + asset.plain, plain, reason) && plain != unpacked)) {
            why = "the web assets' " + from + " is damaged";
            return false;
        }
        if (writeWholeFile(outDir + "/" + asset.packed, packed) != 0) {
            why = "cannot write " + outDir + "/" + asset.packed + ": " + std::strerror(errno);
            return false;
        }
        program.push_back({asset.packed, packed.size()});
    }
    return true;
}

std::string withoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

// A publish clears what an earlier one left in the folder it writes:
// written over the castle itself, or around it, it would take the
// castle's own files with it.
bool overlapsCastle(const std::string& castleDir, const std::string& outDir) {
    std::string castle = withoutTrailingSeparators(castleDir) + "/";
    std::string out = withoutTrailingSeparators(outDir) + "/";
    return castle == out || castle.compare(0, out.size() + 7, out + "castle/") == 0;
}

std::string folderName(std::string path) {
    path = withoutTrailingSeparators(path);
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

StatusCode publishCastle(const PublishRequest& request, PublishReport& report, std::string& why) {
    EntryKind kind;
    if (!pathKind(request.castleDir, kind) || kind != EntryKind::Folder) {
        why = "no castle folder " + request.castleDir;
        return CannotOpen;
    }
    std::string castleDir = absolutePath(request.castleDir);
    std::string title = request.title.empty() ? folderName(castleDir) : request.title;
    std::string webDir;
    if (!findWebAssets(request.webDir, webDir, why)) return CannotOpen;
    std::string gameAssets = webDir + "/" + gameAssetsFolder;

    std::string outDir = absolutePath(request.outDir);
    if (overlapsCastle(castleDir, outDir)) {
        why = "the web folder " + outDir + " would hold the castle " + castleDir +
              ": publish it to a folder of its own";
        return NotAllowed;
    }
    if (!makeFolders(outDir)) {
        why = "cannot make the folder " + outDir;
        return BadFile;
    }
    unsigned threads = request.threads ? request.threads : std::thread::hardware_concurrency();
    std::vector<ProgramFile> program;
    if (!clearEarlierPublish(outDir, why) || !copyProgram(gameAssets, outDir, program, why) ||
        !packCastle(castleDir, outDir, program, threads, why) ||
        !writeWebFolder(gameAssets, outDir, title, why)) {
        return BadFile;
    }
    report = {outDir, "", ""};
    if (!request.zipFile.empty()) {
        report.zipFile = absolutePath(request.zipFile);
        if (!writeZip(outDir, report.zipFile, why)) return BadFile;
    }
    if (!request.singleFile.empty()) {
        report.singleFile = absolutePath(request.singleFile);
        if (!writeSingleFile(outDir, report.singleFile, why)) return BadFile;
    }
    return Ok;
}

}  // namespace drusk::publish
