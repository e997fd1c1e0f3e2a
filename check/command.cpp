#include "check/command.h"

#include <cstdlib>
#include <memory>

#include "check/castle.h"
#include "check/checks.h"
#include "check/preview.h"
#include "screen/screen.h"

#ifndef DRUSK_VERSION
#error "DRUSK_VERSION must come from the build"
#endif

namespace drusk::check {

namespace {

struct Options {
    std::string castleDir = ".";
    std::string previewDir;
    bool help = false;
    bool version = false;
};

// "" when the arguments make sense, else what is wrong with them.
std::string parseArguments(const std::vector<std::string>& arguments, Options& options) {
    bool haveCastle = false;
    bool onlyOperands = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (!onlyOperands && a == "--") {
            onlyOperands = true;
        } else if (!onlyOperands && a == "--help") {
            options.help = true;
        } else if (!onlyOperands && a == "--version") {
            options.version = true;
        } else if (!onlyOperands && a == "--preview") {
            if (i + 1 == arguments.size()) return "--preview needs a directory";
            options.previewDir = arguments[++i];
        } else if (!onlyOperands && a.rfind("--preview=", 0) == 0) {
            options.previewDir = a.substr(10);
            if (options.previewDir.empty()) return "--preview needs a directory";
        } else if (!onlyOperands && a.size() > 1 && a[0] == '-') {
            return "unknown option " + a;
        } else if (haveCastle) {
            return "more than one castle directory given";
        } else {
            options.castleDir = a;
            haveCastle = true;
        }
    }
    return "";
}

struct ScreenInMemory {
    bool open = false;
    ScreenInMemory() {
        // Never a window: the in-memory back end alone.
        open = openMemoryScreen(viewWidth, viewHeight, 32, 2, fullScreen | alphaPrimitives) == 0;
    }
    ~ScreenInMemory() {
        if (open) closeScreen();
    }
};

void complain(FILE* err, const std::string& reason) {
    std::fprintf(err, "drusk-check: %s\n", reason.c_str());
}

}  // namespace

std::string usageText() {
    return "Usage: drusk-check [--preview DIR] [CASTLE_DIR]\n"
           "Checks a drusk castle (game.txt, img/ and sfx/ in CASTLE_DIR, by default the\n"
           "current directory) the way the game reads it, and reports every problem at\n"
           "once, one line each: FILE:LINE: error|warning|note: TEXT.\n"
           "\n"
           "  --preview DIR  also write DIR/event-NN.png (the frame the player sees at\n"
           "                 each event), DIR/map.png and DIR/index.html\n"
           "  --help         show this help and exit\n"
           "  --version      show the version and exit\n"
           "\n"
           "Exit status: 0 no errors, 1 errors found, 2 the castle cannot be checked.\n";
}

int runCheck(const std::vector<std::string>& arguments, FILE* out, FILE* err) {
    Options options;
    std::string problem = parseArguments(arguments, options);
    if (!problem.empty()) {
        complain(err, problem + " (see drusk-check --help)");
        return exitUncheckable;
    }
    if (options.help) {
        std::fputs(usageText().c_str(), out);
        return exitClean;
    }
    if (options.version) {
        std::fprintf(out, "drusk-check %s\n", DRUSK_VERSION);
        return exitClean;
    }

    ScreenInMemory screen;
    if (!screen.open) {
        complain(err, "cannot set up the picture in memory");
        return exitUncheckable;
    }
    auto castle = std::make_unique<LoadedCastle>();
    LoadFailure failure = loadCastle(options.castleDir, *castle, !options.previewDir.empty());
    if (!failure.reason.empty()) {
        complain(err, failure.reason);
        return exitUncheckable;
    }
    Findings findings = checkCastle(*castle);
    for (const Finding& f : findings.list)
        std::fprintf(out, "%s\n", formatFinding(f).c_str());
    std::fprintf(out, "%s\n", summaryLine(findings).c_str());
    std::fflush(out);

    if (!options.previewDir.empty()) {
        std::string reason = writePreview(*castle, findings, options.previewDir);
        if (!reason.empty()) {
            complain(err, reason);
            return exitUncheckable;
        }
    }
    return findings.count(Severity::Error) > 0 ? exitErrors : exitClean;
}

}  // namespace drusk::check
