// The views' words for players who hear the game: optional, so their lack
// is a note; one that says nothing or takes too long to hear is worth a
// warning, as the player hears it at every step into the view.
#include <string>
#include <vector>

#include "check/checks.h"
#include "game/view_descriptions.h"
#include "game/view_pictures.h"

namespace drusk::check {

namespace {

// Checked in a fixed order: unreadable, then empty, then cut or too long. Each present description
// therefore gets at most one finding. An absent one never reaches this function.
void checkOneDescription(const std::string& name, const ViewDescription& description, CellRef cell,
                         Findings& findings) {
    if (description.status == DescriptionStatus::Unreadable) {
        findings.add(name, noLine, Severity::Warning, "description-unreadable",
                     "the view's description is there but cannot be read: a player who hears "
                     "the game is told nothing of this view",
                     cell);
    } else if (description.text.empty()) {
        findings.add(name, noLine, Severity::Warning, "description-empty",
                     "the view's description is empty: a player who hears the game is told "
                     "nothing of this view",
                     cell);
    } else if (description.cut || description.characters > longestHeardDescription) {
        // A cut description's full length is unknown, so the finding gives the read limit in bytes
        // rather than a character count.
        std::string length = description.cut
                                 ? "more than " + std::to_string(descriptionReadBytes) + " bytes"
                                 : std::to_string(description.characters) + " characters";
        Finding& f = findings.add(name, noLine, Severity::Warning, "description-long",
                                  "the view's description is " + length +
                                      " long, too long to hear at every step into the view",
                                  cell);
        f.help = "keep it to " + std::to_string(longestHeardDescription) +
                 " characters: what the player sees first, the way on, what stands out";
    }
}

}  // namespace

// Each view report is turned into a file name by its column, row and facing, and read from the
// castle directory. Absent descriptions are gathered for one combined note instead of one note per
// view.
void checkDescriptions(const LoadedCastle& castle, Findings& findings) {
    std::vector<std::string> missing;
    for (const PictureReport& view : castle.viewReports) {
        std::string name = viewDescriptionName(view.column, view.row, view.facing);
        ViewDescription description = readViewDescription(castle.dir + "/" + name);
        if (description.status == DescriptionStatus::Absent) {
            missing.push_back(name);
            continue;
        }
        checkOneDescription(name, description, CellRef{view.column, view.row}, findings);
    }
    // When every view has a description, no note is made.
    if (missing.empty()) return;
    // For example, if 3 of 5 views lack a description, the note reads "3 of the 5 views have no
    // description". With one missing, it uses "views has". With all missing, it uses the short
    // wording.
    bool none = missing.size() == castle.viewReports.size();
    std::string what = none ? "no view has a description"
                            : std::to_string(missing.size()) + " of the " +
                                  std::to_string(castle.viewReports.size()) +
                                  (missing.size() == 1 ? " views has" : " views have") +
                                  " no description";
    // The note is filed against "img/" with no line and no cell, since it covers many views.
    Finding& f = findings.add("img/", noLine, Severity::Note, "descriptions-missing",
                              what + " (" + someNames(missing) +
                                  "): a player who hears the game is told only which ways are "
                                  "open there");
    // `missing` cannot be empty here because of the early return, so front() is the first missing
    // view in report order.
    f.help =
        "write what the view shows in a text file beside its picture, such as " + missing.front();
}

}  // namespace drusk::check
