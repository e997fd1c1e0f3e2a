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

// Levenshtein distance, for names mistyped by a letter or two.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The name with the slips of hand typing evened out: letter case, - and
// blanks for _.
std::string evened(std::string name) {
    name = lowered(name);
    for (char& c : name)
        if (c == '-' || c == ' ') c = '_';
    return name;
}

constexpr size_t nearMissDistance = 1;

// A file beside the missing `name` that was most likely meant as it: the
// same name in another case or with - for _, with its extension doubled
// ("3_1_w.bmp.bmp"), or a letter off; only among files nothing else uses,
// since view names differ from each other by a letter. "" when none.
std::string nearMiss(const std::string& dir, const std::string& name,
                     const std::set<std::string>& used) {
    size_t slash = name.rfind('/');
    std::string folder = name.substr(0, slash + 1);
    std::string file = name.substr(slash + 1);
    std::vector<std::string> others = filesIn(dir + "/" + folder);
    std::sort(others.begin(), others.end());
    // A file that is plainly another used name mistyped is that one's.
    auto meantForOther = [&](const std::string& other) {
        for (const std::string& u : used) {
            if (u == name || u.rfind(folder, 0) != 0) continue;
            std::string usedFile = evened(u.substr(folder.size()));
            if (evened(other) == usedFile || evened(other).rfind(usedFile + ".", 0) == 0)
                return true;
        }
        return false;
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& other : others) {
            std::string path = folder + other;
            if (other == file || used.count(path)) continue;
            // Names of very different lengths are never a letter off.
            std::string a = evened(other), b = evened(file);
            if (pass == 1 &&
                (a.size() > b.size() + nearMissDistance || b.size() > a.size() + nearMissDistance))
                continue;
            bool close = pass == 0
                             ? a == b || a.rfind(b + ".", 0) == 0
                             : editDistance(a, b) <= nearMissDistance && !meantForOther(other);
            if (close) return path;
        }
    }
    return "";
}

// Every name the castle uses.
std::set<std::string> usedNames(const LoadedCastle& castle) {
    std::set<std::string> used = {titleName, gameOverName, musicName};
    for (const PictureReport& r : castle.viewReports) {
        used.insert(r.name);
        used.insert(viewDescriptionName(r.column, r.row, r.facing));
    }
    for (int slot = 0; slot < castle.record.storedRecords; ++slot) {
        std::string name = eventSoundName(castle.data.events.slots[slot]);
        if (!name.empty()) used.insert("sfx/" + name + ".ogg");
    }
    return used;
}

// Points the finding about missing `name` at the file meant as it.
void suggestRename(const LoadedCastle& castle, const std::string& name, Finding& f) {
    std::string other = nearMiss(castle.dir, name, usedNames(castle));
    if (!other.empty()) f.help = "rename " + other + " to " + name;
}

// A file that is there but cannot be opened is not missing.
bool reportUnopened(const std::string& name, const std::string& why, const std::string& effect,
                    Severity severity, CellRef cell, Findings& findings) {
    if (why.empty()) return false;
    Finding& f =
        findings.add(name, noLine, severity, "file-unreadable",
                     "the file is there but cannot be read (" + why + "): " + effect, cell);
    // No permission makes a folder or a pipe into a picture or a sound.
    bool notAFile = why == notOpenedDirectory || why == notOpenedNotPlain;
    f.help = notAFile ? "put the file itself at " + name + " in place of what is there"
                      : "make it readable: chmod a+r " + name;
    return true;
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
    std::string stops =
        "the game stops at start-up with \"" + castle.gameRoot + "/" + r.name + " not found!\"";
    if (!r.exists &&
        reportUnopened(r.name, r.openError, view + "; " + stops, Severity::Error, cell, findings)) {
        return;
    } else if (!r.exists) {
        Finding& f =
            findings.add(r.name, noLine, Severity::Error, "view-missing",
                         "missing: " + view + "; " + stops + caseHint(castle.dir, r.name), cell);
        suggestRename(castle, r.name, f);
    } else if (r.result == BadFile && r.rowsWritten == 0) {
        Finding& f = findings.add(
            r.name, noLine, Severity::Error, "view-unreadable",
            "the game cannot read this picture: " + r.why + "; the player sees magenta in " + view,
            cell);
        if (!r.realFormat.empty())
            f.help = "save it as a BMP file (24 bits, uncompressed, 640 by 480) under the name " +
                     r.name;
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
    if (!r.exists &&
        reportUnopened(r.name, r.openError, role.ifMissing, Severity::Warning, {}, findings)) {
        return;
    } else if (!r.exists) {
        Finding& f =
            findings.add(r.name, noLine, Severity::Warning, "picture-missing",
                         std::string("missing: ") + role.ifMissing + caseHint(castle.dir, r.name));
        suggestRename(castle, r.name, f);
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
            if (reportUnopened(name, whyNotOpened(path), who + " plays nothing", Severity::Warning,
                               {}, findings))
                continue;
            Finding& f =
                findings.add(name, noLine, Severity::Warning, "sound-missing",
                             "missing, so " + who + " plays nothing" + caseHint(castle.dir, name));
            suggestRename(castle, name, f);
            const std::string typed = ".ogg.ogg";
            if (name.size() > typed.size() &&
                name.compare(name.size() - typed.size(), typed.size(), typed) == 0) {
                std::string bare = name.substr(4, name.size() - 4 - typed.size());
                f.help = "the game adds .ogg itself: write the sound as " + check::quoted(bare) +
                         ": " + withField(lineText(castle, lines.front()), 4, bare);
            }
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

std::string someNames(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size() && i < namedInCollapse; ++i)
        out += (i > 0 ? ", " : "") + names[i];
    if (names.size() > namedInCollapse)
        out += " and " + std::to_string(names.size() - namedInCollapse) + " more";
    return out;
}

namespace {

// More findings of one kind than this are one finding.
constexpr size_t repeatLimit = 8;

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

namespace {

// With map values read into other cells, rooms, views and the start stand
// where nobody wrote them; the map line is the one cause to mend.
void dropShiftConsequences(Findings& findings) {
    static const std::set<std::string> consequences = {
        "event-cell-no-room",   "room-unreachable",         "event-unreachable",
        "start-column-outside", "start-row-outside",        "start-facing-invalid",
        "start-no-room",        "start-value-not-a-number", "view-missing",
        "file-unused"};
    std::vector<Finding> kept;
    for (Finding& f : findings.list)
        if (!consequences.count(f.code) || f.file.rfind("sfx/", 0) == 0)
            kept.push_back(std::move(f));
    findings.list = std::move(kept);
}

}  // namespace

void collapseRepeats(const LoadedCastle& castle, Findings& findings) {
    collapseMissingViews(castle, findings);
    collapseUnusedFiles(findings);
}

void checkUnusedFiles(const LoadedCastle& castle, Findings& findings) {
    std::set<std::string> used = usedNames(castle);
    // A file named in a help line as the one meant is no unused file.
    std::set<std::string> meant;
    for (const Finding& f : findings.list)
        if (f.help.rfind("rename ", 0) == 0)
            meant.insert(f.help.substr(7, f.help.find(" to ") - 7));
    // A sound named with its .ogg: the file is the one meant.
    const std::string typed = ".ogg.ogg";
    for (const Finding& f : findings.list) {
        if (f.code == "sound-missing" && f.file.size() > typed.size() &&
            f.file.compare(f.file.size() - typed.size(), typed.size(), typed) == 0)
            meant.insert(f.file.substr(0, f.file.size() - 4));
    }
    for (const char* folder : {"img", "sfx"}) {
        std::vector<std::string> names = filesIn(castle.dir + "/" + folder);
        std::sort(names.begin(), names.end());
        for (const std::string& file : names) {
            std::string name = std::string(folder) + "/" + file;
            if (file.front() == '.' || used.count(name) || meant.count(name)) continue;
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
    checkDescriptions(castle, findings);
    checkUnusedFiles(castle, findings);
    if (mapValuesShifted(castle)) dropShiftConsequences(findings);
    collapseRepeats(castle, findings);
    // Values read at the end of the text are noted on the line after the
    // last; an editor can only go to a line the file has.
    for (Finding& f : findings.list)
        if (f.file == gameFileName) f.line = std::min(f.line, lastLineOf(castle));
    sortFindings(findings.list);
    return findings;
}

}  // namespace drusk::check
