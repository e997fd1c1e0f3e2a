/*
 * Drives one run of the checker, from the arguments to the exit status. runCheck parses the
 * arguments into Options, answers --help or --version at once, and takes a path to game.txt as its
 * directory. It then opens the in-memory screen, which loadCastle needs, and checks either once or
 * again after each change. checkOnce loads the castle, runs every check, and writes the whole
 * report as text or JSON before any preview. An error finding gives exitErrors; a castle, report
 * or preview that fails gives exitUncheckable.
 */
#include "check/command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "check/castle.h"
#include "check/checks.h"
#include "check/preview.h"
#include "check/report.h"
#include "check/text_map.h"
#include "check/watch.h"
#include "screen/screen.h"
#include "textin/program.h"

#ifndef DRUSK_VERSION
#error "DRUSK_VERSION must come from the build"
#endif

namespace drusk::check {

namespace {

// Without arguments the checker reads the current directory, writes text and shows allErrors.
struct Options {
    std::string castleDir = ".";
    bool castleGiven = false;
    std::string previewDir;
    bool help = false;
    bool version = false;
    bool watch = false;
    bool map = false;
    OutputFormat format = OutputFormat::Text;
    int maxErrors = allErrors;
};

// The value of "--name VALUE" or "--name=VALUE" at arguments[i], moving i
// past it; false when `a` is not that option.
bool optionValue(const std::vector<std::string>& arguments, size_t& i, const std::string& name,
                 std::string& value, std::string& problem) {
    // The separate form takes the next argument whatever it is, so "--format --map" gives the
    // value "--map". A missing value still returns true with `problem` set, so the caller stops
    // there.
    const std::string& a = arguments[i];
    if (a == name) {
        if (i + 1 == arguments.size()) {
            problem = name + " needs a value";
        } else {
            value = arguments[++i];
        }
        return true;
    }
    // This is a prefix test: "--format=json" passes, and the value starts just past the '=',
    // giving "json".
    if (a.rfind(name + "=", 0) != 0) return false;
    value = a.substr(name.size() + 1);
    if (value.empty()) problem = name + " needs a value";
    return true;
}

// Returns "" when the value is accepted; any other text is the complaint.
std::string applyValue(const std::string& name, const std::string& value, Options& options) {
    if (name == "--preview") {
        options.previewDir = value;
    } else if (name == "--format") {
        if (value != "text" && value != "json") return "--format takes text or json, not " + value;
        options.format = value == "json" ? OutputFormat::Json : OutputFormat::Text;
    } else if (name == "--max-errors") {
        char* end = nullptr;
        long n = std::strtol(value.c_str(), &end, 10);
        // "12x" fails the end check and "-3" fails the range check. The upper bound keeps the cast
        // to int exact.
        if (value.empty() || *end != '\0' || n < 0 || n > 1000000)
            return "--max-errors takes a number of errors (0 for all), not " + value;
        options.maxErrors = static_cast<int>(n);
    }
    return "";
}

// "" when the arguments make sense, else what is wrong with them.
std::string parseArguments(const std::vector<std::string>& arguments, Options& options) {
    // After "--" every argument is a directory, so a castle named "-x" can still be given.
    bool onlyOperands = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        std::string value, problem;
        bool valued = false;
        if (!onlyOperands) {
            // A match may move i past the value. The first problem stops the whole parse.
            for (const char* name : {"--preview", "--format", "--max-errors"}) {
                if (!optionValue(arguments, i, name, value, problem)) continue;
                if (problem.empty()) problem = applyValue(name, value, options);
                if (!problem.empty()) return problem;
                valued = true;
                break;
            }
        }
        if (valued) continue;
        if (!onlyOperands && a == "--") {
            onlyOperands = true;
        } else if (!onlyOperands && a == "--help") {
            options.help = true;
        } else if (!onlyOperands && a == "--version") {
            options.version = true;
        } else if (!onlyOperands && a == "--watch") {
            options.watch = true;
        } else if (!onlyOperands && a == "--map") {
            options.map = true;
        } else if (!onlyOperands && a.size() > 1 && a[0] == '-') {
            return "unknown option " + a;
        } else if (options.castleGiven) {
            return "more than one castle directory given";
        } else {
            options.castleDir = a;
            options.castleGiven = true;
        }
    }
    return "";
}

// Opened for the whole run and closed only if it opened; loadCastle needs it open.
struct ScreenInMemory {
    bool open = false;
    ScreenInMemory() {
        // Never a window: the in-memory back end alone.
        open = openMemoryScreen(viewWidth, viewHeight, screenDepth, gameScreenPages,
                                fullScreen | alphaPrimitives) == 0;
    }
    ~ScreenInMemory() {
        if (open) closeScreen();
    }
};

// Everything or nothing; a short write (a full disk, /dev/full) is a
// failure the author must hear of.
bool writeAll(FILE* out, const std::string& text) {
    // A console is written through writeToConsole. Any other stream counts as written only if
    // every byte went out, the flush succeeded and no error flag is set.
    ConsoleWrite console = writeToConsole(out, text);
    if (console != ConsoleWrite::NotConsole) return console == ConsoleWrite::Written;
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fflush(out) == 0 && written && !std::ferror(out);
}

void complain(FILE* err, const std::string& reason) {
    // A failure to write to `err` is not reported anywhere.
    writeAll(err, "drusk-check: " + terminalSafe(reason) + "\n");
}

bool useColour(FILE* out) {
    // NO_COLOR set to an empty string leaves colour on.
    const char* noColour = std::getenv("NO_COLOR");
    return ::isatty(::fileno(out)) == 1 && !(noColour && *noColour);
}

// A file named game.txt given where the castle's directory belongs: its
// directory is the castle.
void takeDirectoryOfGameFile(Options& options, FILE* err) {
    // "castles/a/game.txt" becomes "castles/a", "/game.txt" becomes "/", and a bare "game.txt"
    // becomes ".". This happens only when the name matches exactly and stat finds a regular file.
    const std::string given = options.castleDir;
    size_t slash = given.rfind('/');
    std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
    struct stat info;
    if (name != gameFileName || ::stat(given.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    options.castleDir = slash == std::string::npos ? "."
                        : slash == 0               ? "/"
                                                   : given.substr(0, slash);
    // With "." the run behaves as if no directory was given, so no prefix is added to paths.
    options.castleGiven = options.castleDir != ".";
    complain(err, "note: " + given +
                      " is the castle's game.txt; drusk-check takes the castle's "
                      "directory, so it checks " +
                      options.castleDir);
}

ReportStyle styleFor(const Options& options, FILE* out) {
    ReportStyle style;
    style.format = options.format;
    style.maxErrors = options.maxErrors;
    // Colour only for text on a terminal; JSON never gets escape codes.
    style.colour = options.format == OutputFormat::Text && useColour(out);
    std::string dir = options.castleDir;
    // "castle//" is trimmed to "castle", which gives the prefix "castle/". The root keeps "/" as
    // its prefix.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (options.castleGiven && dir != ".") style.prefix = dir == "/" ? "/" : dir + "/";
    return style;
}

// One check of the castle, its report written; the exit status.
int checkOnce(const Options& options, FILE* out, FILE* err) {
    auto castle = std::make_unique<LoadedCastle>();
    // The views are kept only when a preview is asked for; otherwise they are read without keeping
    // their pixels.
    LoadFailure failure = loadCastle(options.castleDir, *castle, !options.previewDir.empty());
    if (!failure.reason.empty()) {
        complain(err, failure.reason);
        if (!failure.help.empty()) writeAll(err, "  help: " + terminalSafe(failure.help) + "\n");
        return exitUncheckable;
    }
    Findings findings = checkCastle(*castle);
    ReportStyle style = styleFor(options, out);
    std::string report;
    // The map goes before the findings and only into text output.
    if (options.map && style.format == OutputFormat::Text) report += castleMapText(*castle);
    report += style.format == OutputFormat::Json ? reportJson(findings, style)
                                                 : reportText(*castle, findings, style);
    // The report is written before the preview. A lost report ends the run with 2 and no preview
    // is written.
    if (!writeAll(out, report)) {
        complain(err, std::string("standard output: cannot be written (") + std::strerror(errno) +
                          "): the findings are lost");
        return exitUncheckable;
    }
    if (!options.previewDir.empty()) {
        // Each preview failure is printed. Any failure makes the status 2 even though the report
        // was written.
        std::vector<std::string> failed = writePreview(*castle, findings, options.previewDir);
        for (const std::string& reason : failed)
            complain(err, reason);
        if (!failed.empty()) return exitUncheckable;
    }
    // Warnings and notes alone still give exitClean.
    return findings.count(Severity::Error) > 0 ? exitErrors : exitClean;
}

// Checks again after every save until stopped; only a failure to watch
// ends it.
int watchCastleChecks(const Options& options, FILE* out, FILE* err) {
    // The watch is set up before the first check, so a failure to watch is reported before any
    // check runs.
    OwnedCastleWatch watch = watchCastle(options.castleDir);
    if (!watch) {
        complain(err, options.castleDir + ": cannot be watched for changes (" +
                          std::strerror(errno) + ")");
        return exitUncheckable;
    }
    bool terminal = ::isatty(::fileno(out)) == 1;
    for (;;) {
        // Clears the terminal and moves to its top, so the new findings
        // stand alone.
        if (terminal && !writeAll(out, "\x1B[2J\x1B[H")) return exitUncheckable;
        // A castle that cannot be checked does not end the watch; it ends only when standard
        // output itself has failed.
        if (checkOnce(options, out, err) == exitUncheckable && std::ferror(out))
            return exitUncheckable;
        // Only text output gets this line, so JSON output holds only reports.
        if (options.format == OutputFormat::Text &&
            !writeAll(out, "drusk-check: watching for changes; Ctrl-C ends\n"))
            return exitUncheckable;
        if (!waitForChange(*watch)) {
            complain(err, "watching the castle failed");
            return exitUncheckable;
        }
    }
}

struct OptionHelp {
    const char* usage;  // the option as written: "--preview DIR"
    const char* text;   // what it does
};

// Made by the build from check/options.tsv, the one list of the options.
constexpr OptionHelp optionHelps[] = {
#include "check_options.inc"
};

// --help fits a terminal of 80 columns.
constexpr size_t helpWidth = 79;
// The text column is optionIndent + longest usage + optionGap: a longest usage of 14 characters
// puts the texts at column 18.
constexpr size_t optionIndent = 2;
constexpr size_t optionGap = 2;

// Each option with its text beside it, the texts in one column and wrapped
// at a word's end.
std::string optionList() {
    size_t longest = 0;
    for (const OptionHelp& option : optionHelps)
        longest = std::max(longest, std::strlen(option.usage));
    const size_t textColumn = optionIndent + longest + optionGap;
    std::string out;
    for (const OptionHelp& option : optionHelps) {
        std::string line = std::string(optionIndent, ' ') + option.usage;
        // Pads the usage out to the text column; since `longest` is the widest usage, nothing is
        // cut.
        line.resize(textColumn, ' ');
        bool lineHasText = false;
        std::istringstream words(option.text);
        for (std::string word; words >> word;) {
            // A line breaks only once it already holds a word. A word wider than the column then
            // stands on a line of its own instead of breaking forever.
            if (lineHasText && line.size() + 1 + word.size() > helpWidth) {
                out += line + "\n";
                line.assign(textColumn, ' ');
                lineHasText = false;
            }
            line += (lineHasText ? " " : "") + word;
            lineHasText = true;
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace

// The option list is built from optionHelps each time this is called.
std::string usageText() {
    return "Usage: drusk-check [OPTION]... [CASTLE_DIR]\n"
           "Checks a drusk castle (game.txt, img/ and sfx/ in CASTLE_DIR, by default the\n"
           "current directory) the way the game reads it, and reports every problem at\n"
           "once: FILE:LINE:COLUMN: error|warning|note: TEXT, the line of game.txt with a\n"
           "caret under the field, and a help: line with the mend where there is one.\n"
           "\n" +
           optionList() +
           "\n"
           "Colour on a terminal unless NO_COLOR is set.\n"
           "Exit status: 0 no errors, 1 errors found, 2 the castle cannot be checked or\n"
           "the report or preview cannot be written.\n";
}

// --help and --version are answered before the screen opens, so they work even when it cannot be
// set up.
int runCheck(const std::vector<std::string>& arguments, FILE* out, FILE* err) {
    Options options;
    std::string problem = parseArguments(arguments, options);
    if (!problem.empty()) {
        complain(err, problem + " (see drusk-check --help)");
        return exitUncheckable;
    }
    if (options.help || options.version) {
        // When both --help and --version are given, the help text is written.
        std::string text =
            options.help ? usageText() : std::string("drusk-check ") + DRUSK_VERSION + "\n";
        if (writeAll(out, text)) return exitClean;
        complain(err,
                 std::string("standard output: cannot be written (") + std::strerror(errno) + ")");
        return exitUncheckable;
    }
    // Done before the screen opens, so its note comes ahead of any screen failure.
    takeDirectoryOfGameFile(options, err);

    ScreenInMemory screen;
    if (!screen.open) {
        complain(err, "cannot set up the picture in memory");
        return exitUncheckable;
    }
    if (options.watch) return watchCastleChecks(options, out, err);
    return checkOnce(options, out, err);
}

}  // namespace drusk::check
