// The files beside game.txt: view pictures, the title and game-over
// pictures, the event sounds and the music, and files nothing uses.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "audio/mixer.h"
#include "check/checks.h"
#include "check/text.h"
#include "game/event_rules.h"
#include "textin/program.h"

namespace drusk::check {

namespace {

namespace fs = std::filesystem;

// Regular files directly in a directory of the castle, by name.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        if (it->is_regular_file(kindError)) names.push_back(it->path().filename().string());
    }
    return names;
}

// " (a file named img/3_2_W.bmp exists, but ...)" when another file differs
// from the missing one only in letter case.
std::string caseHint(const std::string& dir, const std::string& name) {
    size_t slash = name.rfind('/');
    std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::string file = name.substr(folder.size());
    for (const std::string& other : filesIn(dir + "/" + folder)) {
        if (other != file && lowered(other) == lowered(file)) {
            return "; a file named " + folder + other +
                   " exists, but names are case-sensitive: rename it to " + name;
        }
    }
    return "";
}

std::string sizeName(const PictureReport& r) {
    return std::to_string(r.fileWidth) + " by " + std::to_string(r.fileHeight);
}

// How the title, the game-over picture and the views are shown, for what
// the player sees of them.
struct PictureRole {
    const char* name;
    const char* ifMissing;
    // What shows right of and below a picture smaller than the screen.
    const char* margin;
};

// A view is loaded into an image filled with the mask colour.
const PictureRole viewRole = {"view picture", "",
                              "a magenta margin shows to the right or below it"};
// The title is loaded straight onto the screen, over what it showed.
const PictureRole titleRole = {
    "title picture",
    "the screen shows black instead of the title at the first start, and keeps the last frame "
    "after a game over",
    "to the right or below it the screen keeps what it showed before: black at the first start, "
    "the last frame after a game over"};
// The game-over picture is laid over the frame with the mask colour
// see-through, and what it does not fill holds the mask colour.
const PictureRole gameOverRole = {
    "game-over picture", "fatal events lay nothing over the frame",
    "to the right or below it the overlay is see-through, so the view shows there"};

// What a readable picture of another size than the screen looks like.
std::string sizeEffect(const PictureReport& r, const PictureRole& role) {
    bool narrow = r.fileWidth < viewWidth, low = r.fileHeight < viewHeight;
    bool wide = r.fileWidth > viewWidth, tall = r.fileHeight > viewHeight;
    std::string effect;
    if (narrow || low) effect = role.margin;
    if (wide || tall) {
        if (!effect.empty()) effect += ", and ";
        effect += "only its top-left 640 by 480 pixels are shown";
    }
    return effect;
}

bool wrongSize(const PictureReport& r) {
    return r.result == Ok && r.fileWidth != 0 &&
           (r.fileWidth != viewWidth || r.fileHeight != viewHeight);
}

void checkViewPicture(const LoadedCastle& castle, const PictureReport& r, CellRef cell,
                      Facing facing, Findings& findings) {
    std::string view =
        "the view from " + cellName(cell.column, cell.row) + " facing " + facingName(facing);
    if (!r.exists) {
        findings.add(r.name, noLine, Severity::Error, "view-missing",
                     "missing: " + view + "; the game stops at start-up with \"" + castle.gameRoot +
                         "/" + r.name + " not found!\"" + caseHint(castle.dir, r.name),
                     cell);
    } else if (r.result == BadFile && r.rowsWritten == 0) {
        findings.add(r.name, noLine, Severity::Error, "view-unreadable",
                     "the game cannot read this picture: " + r.why +
                         "; the player sees magenta "
                         "in " +
                         view,
                     cell);
    } else if (r.result == BadFile) {
        findings.add(
            r.name, noLine, Severity::Error, "view-cut-short",
            "the picture is cut short: " + r.why + "; the rest of " + view + " shows magenta",
            cell);
    } else if (r.result != Ok) {
        findings.add(r.name, noLine, Severity::Error, "view-cannot-open",
                     "the game cannot open this picture; the player sees magenta in " + view, cell);
    } else if (wrongSize(r)) {
        findings.add(
            r.name, noLine, Severity::Warning, "view-wrong-size",
            "the picture is " + sizeName(r) + " pixels, not 640 by 480: " + sizeEffect(r, viewRole),
            cell);
    }
}

void checkOtherPicture(const LoadedCastle& castle, const PictureReport& r, const PictureRole& role,
                       Findings& findings) {
    if (!r.exists) {
        findings.add(r.name, noLine, Severity::Warning, "picture-missing",
                     std::string("missing: ") + role.ifMissing + caseHint(castle.dir, r.name));
    } else if (r.result != Ok) {
        findings.add(r.name, noLine, Severity::Warning, "picture-unreadable",
                     std::string("the ") + role.name + " is not fully readable: " +
                         (r.why.empty() ? "the game cannot open it" : r.why));
    } else if (wrongSize(r)) {
        findings.add(r.name, noLine, Severity::Warning, "picture-wrong-size",
                     std::string("the ") + role.name + " is " + sizeName(r) +
                         " pixels, not 640 by 480: " + sizeEffect(r, role));
    }
}

std::string lineList(const std::vector<int64_t>& lines) {
    return (lines.size() == 1 ? "the event on game.txt line " : "the events on game.txt lines ") +
           numberList(lines);
}

}  // namespace

void checkPictures(const LoadedCastle& castle, Findings& findings) {
    for (const PictureReport& r : castle.viewReports)
        checkViewPicture(castle, r, {r.column, r.row}, r.facing, findings);
    checkOtherPicture(castle, castle.titleReport, titleRole, findings);
    checkOtherPicture(castle, castle.gameOverReport, gameOverRole, findings);
}

void checkSounds(const LoadedCastle& castle, Findings& findings) {
    std::map<std::string, std::vector<int64_t>> uses;
    for (int slot = 0; slot < castle.record.storedRecords; ++slot) {
        if (recordFault(castle, slot) != RecordFault::None) continue;
        std::string name = eventSoundName(castle.data.events.slots[slot]);
        if (!name.empty()) uses["sfx/" + name + ".ogg"].push_back(castle.record.eventLine[slot]);
    }
    for (const auto& [name, lines] : uses) {
        std::string path = castle.dir + "/" + name;
        std::string who = lineList(lines);
        if (!fileExists(path)) {
            findings.add(name, noLine, Severity::Warning, "sound-missing",
                         "missing, so " + who + " plays nothing" + caseHint(castle.dir, name));
            continue;
        }
        if (!soundFilePlays(path)) {
            findings.add(name, noLine, Severity::Warning, "sound-unplayable",
                         "not an Ogg Vorbis sound the game can play, so " + who + " plays nothing");
        }
    }
    std::string music = castle.dir + "/" + musicName;
    if (!fileExists(music)) {
        findings.add(musicName, noLine, Severity::Warning, "music-missing",
                     "missing: the game runs without music" + caseHint(castle.dir, musicName));
    } else if (!(castle.musicPlays.valid() ? castle.musicPlays.get() : musicFilePlays(music))) {
        findings.add(musicName, noLine, Severity::Warning, "music-unplayable",
                     "not a music module the game can play (MO3, IT, XM, S3M, MOD and "
                     "the like): the game runs without music");
    }
}

namespace {

// More findings of one kind than this are one finding.
constexpr size_t repeatLimit = 8;
constexpr size_t namedInCollapse = 4;

std::string someNames(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size() && i < namedInCollapse; ++i)
        out += (i > 0 ? ", " : "") + names[i];
    if (names.size() > namedInCollapse)
        out += " and " + std::to_string(names.size() - namedInCollapse) + " more";
    return out;
}

// The castle's folder for `folder` in another letter case, or "".
std::string folderInOtherCase(const std::string& dir, const std::string& folder) {
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        std::error_code kindError;
        if (name != folder && lowered(name) == folder && it->is_directory(kindError)) return name;
    }
    return "";
}

// Moves the findings with `code` out of the list; their names.
std::vector<Finding> takeFindings(Findings& findings, const std::string& code) {
    std::vector<Finding> taken, kept;
    for (Finding& f : findings.list)
        (f.code == code ? taken : kept).push_back(std::move(f));
    findings.list = std::move(kept);
    return taken;
}

void collapseMissingViews(const LoadedCastle& castle, Findings& findings) {
    size_t missing = 0;
    for (const Finding& f : findings.list)
        missing += f.code == "view-missing";
    if (missing <= repeatLimit) return;
    std::vector<std::string> names;
    for (const Finding& f : takeFindings(findings, "view-missing"))
        names.push_back(f.file);
    std::string other = folderInOtherCase(castle.dir, "img");
    std::string count = std::to_string(names.size()) + " view pictures are missing";
    if (!other.empty()) {
        Finding& f = findings.add("img/", noLine, Severity::Error, "view-folder-case",
                                  count + ": the folder is named " + other +
                                      "/, but names are case-sensitive and the game looks in img/");
        f.help = "rename the folder " + other + "/ to img/";
        return;
    }
    findings.add("img/", noLine, Severity::Error, "views-missing",
                 count + " (" + someNames(names) +
                     "); the game stops at start-up at the first one it looks for");
}

void collapseUnusedFiles(Findings& findings) {
    std::map<std::string, std::vector<std::string>> byFolder;
    for (const Finding& f : findings.list)
        if (f.code == "file-unused")
            byFolder[f.file.substr(0, f.file.find('/') + 1)].push_back(f.file);
    for (const auto& [folder, names] : byFolder) {
        if (names.size() <= repeatLimit) continue;
        std::vector<Finding> kept;
        for (Finding& f : findings.list)
            if (!(f.code == "file-unused" && f.file.rfind(folder, 0) == 0))
                kept.push_back(std::move(f));
        findings.list = std::move(kept);
        findings.add(folder, noLine, Severity::Note, "files-unused",
                     std::to_string(names.size()) + " files nothing in the castle uses (" +
                         someNames(names) + ")");
    }
}

}  // namespace

void collapseRepeats(const LoadedCastle& castle, Findings& findings) {
    collapseMissingViews(castle, findings);
    collapseUnusedFiles(findings);
}

void checkUnusedFiles(const LoadedCastle& castle, Findings& findings) {
    std::set<std::string> used = {titleName, gameOverName, musicName};
    for (const PictureReport& r : castle.viewReports)
        used.insert(r.name);
    for (int slot = 0; slot < castle.record.storedRecords; ++slot) {
        std::string name = eventSoundName(castle.data.events.slots[slot]);
        if (!name.empty()) used.insert("sfx/" + name + ".ogg");
    }
    for (const char* folder : {"img", "sfx"}) {
        std::vector<std::string> names = filesIn(castle.dir + "/" + folder);
        std::sort(names.begin(), names.end());
        for (const std::string& file : names) {
            std::string name = std::string(folder) + "/" + file;
            if (file.front() == '.' || used.count(name)) continue;
            findings.add(name, noLine, Severity::Note, "file-unused",
                         "nothing in the castle uses this file");
        }
    }
}

Findings checkCastle(const LoadedCastle& castle) {
    Findings findings;
    // A file the game cannot read at all: everything else would follow
    // from that one cause.
    if (checkFileEncoding(castle, findings)) return findings;
    if (!checkCastleEmpty(castle, findings)) {
        checkMap(castle, findings);
        checkStart(castle, findings);
        checkEvents(castle, findings);
        checkReach(castle, findings);
    }
    checkPictures(castle, findings);
    checkSounds(castle, findings);
    checkUnusedFiles(castle, findings);
    collapseRepeats(castle, findings);
    // Values read at the end of the text are noted on the line after the
    // last; an editor can only go to a line the file has.
    for (Finding& f : findings.list)
        if (f.file == gameFileName) f.line = std::min(f.line, lastLineOf(castle));
    sortFindings(findings.list);
    return findings;
}

}  // namespace drusk::check
