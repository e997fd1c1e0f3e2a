/*
 * Finds the folder of prebuilt web assets. A given folder is the only one tried; otherwise it
 * tries "web" beside the program and then "../share/games/drusk/web" beside it, and the first
 * whose game folder holds the page template wins. On failure, `why` names every folder tried.
 */
#include "publish/web_assets.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "publish/publish_files.h"
#include "publish/web_folder.h"
#include "textin/program.h"

namespace drusk::publish {

namespace {

constexpr char besideProgram[] = "web";
constexpr char besideProgramFolder[] = "../share/games/drusk/web";

// The game's page template marks a folder that holds the assets.
bool holdsAssets(const std::string& webDir) {
    // pathKind follows links, so a linked template counts, but only when it leads to a file.
    EntryKind kind;
    return pathKind(webDir + "/" + gameAssetsFolder + "/" + pageTemplateFile, kind) &&
           kind == EntryKind::File;
}

}  // namespace

bool findWebAssets(const std::string& given, std::string& webDir, std::string& why) {
    if (!given.empty()) {
        webDir = given;
        if (holdsAssets(webDir)) return true;
        why = "no web assets in " + given + " (it has no " + gameAssetsFolder + "/" +
              pageTemplateFile + ")";
        return false;
    }
    std::string program;
    if (!programPath(program)) {
        why = std::string("cannot tell where the program is to find its web assets: ") +
              std::strerror(errno) + "; give them with --web DIR";
        return false;
    }
    size_t slash = lastPathSeparator(program);
    // A program path with no separator leaves the current folder as the base.
    std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
    std::vector<std::string> tried;
    for (const char* place : {besideProgram, besideProgramFolder}) {
        webDir = folder + "/" + place;
        if (holdsAssets(webDir)) return true;
        tried.push_back(webDir);
    }
    // Both places were tried by now, so tried holds two paths.
    why = "no web assets in " + tried[0] + " or " + tried[1] + "; give them with --web DIR";
    return false;
}

}  // namespace drusk::publish
