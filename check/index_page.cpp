// The preview's page: the map, the findings, and every event's frame
// beside its line of game.txt.
#include <filesystem>
#include <sstream>

#include "check/checks.h"
#include "check/preview.h"
#include "check/report.h"
#include "check/text.h"
#include "game/event_rules.h"
#include "screen/code_page_437.h"

namespace drusk::check {

namespace {

// HTML text of bytes the game draws in code page 437.
std::string fromGameBytes(const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        // The result is placed only in element content (pre and code), so quotes are left as they
        // are. Control bytes other than tab show as the replacement character, and every other
        // byte, high ones included, goes through the code page 437 table.
        if (b == '<') {
            out += "&lt;";
        } else if (b == '>') {
            out += "&gt;";
        } else if (b == '&') {
            out += "&amp;";
        } else if (b < 0x20 && b != '\t') {
            out += "\xEF\xBF\xBD";  // U+FFFD
        } else {
            out += utf8(unicodeFromCodePage437(b));
        }
    }
    return out;
}

// HTML text of the checker's own UTF-8 words.
std::string escaped(const std::string& text) {
    // Only ASCII bytes are matched, so multi-byte UTF-8 sequences pass through untouched. Quotes
    // are escaped as well as the three markup characters.
    std::string out;
    for (char c : text) {
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The class names match the li.error, li.warning and li.note rules in pageStyle.
const char* severityClass(Severity s) {
    return s == Severity::Error ? "error" : s == Severity::Warning ? "warning" : "note";
}

const char* pageStyle =
    "body{font-family:sans-serif;background:#1b1b1b;color:#ddd;margin:1.5em}"
    "h1,h2{font-weight:normal}pre{background:#000;color:#eee;padding:.4em;white-space:pre-wrap;"
    "word-break:break-all}li.error{color:#ff6b6b}li.warning{color:#ffc44d}li.note{color:#9ad}"
    "section{display:flex;gap:1.5em;align-items:flex-start;margin:1.5em 0;border-top:1px solid "
    "#444;padding-top:1em}section img{image-rendering:pixelated;flex:none}"
    ".facts{min-width:20em}.never{color:#ff6b6b;font-weight:bold}";

// An empty list writes nothing, not an empty ul. Each item is the terminal line for that finding,
// made terminal-safe and then HTML-escaped.
void writeFindingList(std::ostringstream& out, const std::vector<const Finding*>& list) {
    if (list.empty()) return;
    out << "<ul>\n";
    for (const Finding* f : list)
        out << "<li class=\"" << severityClass(f->severity) << "\">"
            << escaped(terminalSafe(formatFinding(*f))) << "</li>\n";
    out << "</ul>\n";
}

// Writes one section per slot with the anchor id slot-N, showing the frame image named by
// eventFrameName beside the event's game.txt line and the values read from it.
void writeEvent(std::ostringstream& out, const LoadedCastle& castle, const Findings& findings,
                int slot) {
    const GameEvent& e = castle.data.events.slots[slot];
    int64_t line = castle.record.eventLine[slot];
    // Masking with 3 keeps any facing value inside this table of four.
    static const char* facings[4] = {"north", "west", "south", "east"};
    const std::string& text = lineText(castle, line);
    std::string sound = eventSoundName(e);
    out << "<section id=\"slot-" << slot << "\">\n<img src=\"" << eventFrameName(slot)
        << "\" width=\"640\" height=\"480\" alt=\"the frame of event " << slot << "\">\n"
        << "<div class=\"facts\"><h3>Event " << slot << " &middot; game.txt line " << line
        << "</h3>\n<pre>" << fromGameBytes(text) << "</pre>\n<p>column " << e.column << ", row "
        << e.row << ", facing " << facings[e.facing & 3] << "; key "
        << (e.key == "_" ? std::string("any") : "<code>" + fromGameBytes(e.key) + "</code>")
        << (e.fatal ? "; <b>fatal</b>" : "") << "; sound "
        << (sound.empty() ? std::string("none") : escaped("sfx/" + sound + ".ogg")) << "</p>\n";
    // A non-empty reason adds a bold red NEVER FIRES line.
    std::string never = neverFiresReason(castle, findings, slot);
    if (!never.empty()) out << "<p class=\"never\">NEVER FIRES: " << escaped(never) << "</p>\n";
    // The event's own findings, and those about the sound it plays.
    std::string soundFile = sound.empty() ? "" : "sfx/" + sound + ".ogg";
    // A sound played by several events shows its findings under each of those events.
    std::vector<const Finding*> own;
    for (const Finding& f : findings.list)
        if ((f.file == gameFileName && f.line == line) ||
            (!soundFile.empty() && f.file == soundFile))
            own.push_back(&f);
    writeFindingList(out, own);
    out << "</div>\n</section>\n";
}

}  // namespace

std::string indexPage(const LoadedCastle& castle, const Findings& findings) {
    // The canonical path is shown when it can be worked out; if that fails or comes back empty,
    // the page falls back to castle.dir as given.
    std::error_code error;
    std::string where = std::filesystem::weakly_canonical(castle.dir, error).string();
    if (error || where.empty()) where = castle.dir;
    std::ostringstream out;
    // summaryLine counts only errors and warnings, so the note count and its plural are added
    // here.
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<title>drusk-check: " << escaped(where) << "</title>\n<style>" << pageStyle
        << "</style>\n</head>\n<body>\n<h1>Castle " << escaped(where) << "</h1>\n<p>"
        << escaped(summaryLine(findings)) << ", " << findings.count(Severity::Note) << " note"
        << (findings.count(Severity::Note) == 1 ? "" : "s") << "; " << castle.record.storedRecords
        << " event records.</p>\n"
        << "<h2>Map</h2>\n<p>Each room shows its views: north top left, east top right, west "
           "bottom left, south bottom right. Yellow marks the start, red a room with an error, "
           "grey a room out of reach; #N are the event slots of the room.</p>\n"
        << "<img src=\"map.png\" alt=\"the castle's map\">\n<h2>Findings</h2>\n";
    std::vector<const Finding*> all;
    for (const Finding& f : findings.list)
        all.push_back(&f);
    // With no findings the page says so, and writeFindingList then writes nothing.
    if (all.empty()) out << "<p>Nothing to report.</p>\n";
    writeFindingList(out, all);
    out << "<h2>Events</h2>\n";
    // Events appear in slot order, from 0 up to the number of stored records.
    for (int slot = 0; slot < castle.record.storedRecords; ++slot)
        writeEvent(out, castle, findings, slot);
    out << "</body>\n</html>\n";
    return out.str();
}

}  // namespace drusk::check
