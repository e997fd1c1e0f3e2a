// drusk-edit: edits a castle folder in the browser. Serves the editor's page
// and the castle on 127.0.0.1 under a random token, prints the address on
// the first line of standard output and opens it in the desktop's browser.
// Ctrl+C ends it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/server/castle.h"
#include "editor/server/edit_server.h"
#include "editor/server/server_platform.h"
#include "publish/web_assets.h"

namespace {

using drusk::editserver::AppFolder;

// Exit codes: 2 when the command line cannot be parsed, 1 when the program cannot start (no page,
// an unreadable castle, no port); a normal stop returns 0.
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CANNOT_START = 1;
// parsePort lets five digits through, so "65536" or "99999" is read and then rejected against this
// bound.
constexpr unsigned MAX_PORT = 65535;
constexpr const char* PROGRAM = "drusk-edit";
constexpr const char* USAGE =
    "usage: drusk-edit [--port N] [--no-browser] [--web DIR] [--app DIR]... [--] CASTLE_DIR\n";
constexpr const char* GAME_FILE = "game.txt";

// port stays 0 without --port, which the server takes as a free port; apps keeps every --app in
// the order given.
struct Arguments {
    std::string castle;
    unsigned port = 0;
    bool browser = true;
    std::string web;
    std::vector<std::string> apps;
};

// Only one to five decimal digits reach stoul, so no sign, space or overflowing value does;
// "00080" gives 80, "0" asks for a free port, "70000" is read and then refused.
bool parsePort(const std::string& text, unsigned& port) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = static_cast<unsigned>(std::stoul(text));
    return port <= MAX_PORT;
}

// One pass: an option with a value takes the next argument through ++i, and hasValue makes
// "--port" as the last argument fail instead of reading past the end. After "--" every argument,
// "-x" included, is the castle folder; a lone "-" is a folder name too, and a second folder fails.
bool parseArguments(const std::vector<std::string>& argv, Arguments& arguments) {
    bool castleGiven = false;
    bool optionsEnded = false;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& argument = argv[i];
        const bool hasValue = i + 1 < argv.size();
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--port") {
            if (!hasValue || !parsePort(argv[++i], arguments.port)) return false;
        } else if (!optionsEnded && argument == "--no-browser") {
            arguments.browser = false;
        } else if (!optionsEnded && argument == "--web") {
            if (!hasValue) return false;
            arguments.web = argv[++i];
        } else if (!optionsEnded && argument == "--app") {
            if (!hasValue) return false;
            arguments.apps.emplace_back(argv[++i]);
        } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            return false;
        } else {
            if (castleGiven) return false;
            arguments.castle = argument;
            castleGiven = true;
        }
    }
    // On POSIX the default is empty, so naming no folder prints the usage; an explicit "" argument
    // fails here as well.
    if (!castleGiven) arguments.castle = drusk::editserver::defaultCastleFolder();
    return !arguments.castle.empty();
}

// The web assets folder, found as drusk-publish finds it: --web, else web/
// beside the program, else the installed data folder (/usr/games/drusk-edit
// and /usr/share/games/drusk/web).
std::string webFolder(const Arguments& arguments) {
    std::string web;
    std::string why;
    // When the search fails, the --web text is still handed on so appFolders can test it; with no
    // --web it is empty, meaning no web folder.
    if (drusk::publish::findWebAssets(arguments.web, web, why)) return web;
    return arguments.web;
}

// The page's files: each --app folder first (a developer's page sources,
// live), then the web assets folder's.
bool appFolders(const Arguments& arguments, const std::string& web,
                std::vector<AppFolder>& folders) {
    // --app folders come first and their prefix "" fits every path, so a developer's live files
    // win over the installed ones.
    for (const std::string& app : arguments.apps)
        folders.push_back({"", app});
    // The installed page counts only when web/editor exists; its game/ folder is listed before the
    // catch-all "" editor folder so it is tried first for game/ paths.
    if (!web.empty() && drusk::editserver::isFolder(web + "/editor")) {
        folders.push_back({"game/", web + "/game"});
        folders.push_back({"", web + "/editor"});
    }
    // False when there is neither an --app folder nor an installed editor page: there would be no
    // page to serve.
    return !folders.empty();
}

// Only feeds the start message; a folder without game.txt still opens, reported as a new castle.
bool hasGameFile(const drusk::editserver::Castle& castle) {
    return drusk::editserver::plainFileState(castle.root, GAME_FILE).status ==
           drusk::editserver::FolderStatus::Ok;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace drusk::editserver;
    // Runs before startServing makes any thread, as server_platform.h requires for its signal
    // handling.
    prepareProcess();
    Arguments arguments;
    if (!parseArguments(programArguments(argc, argv), arguments)) {
        std::fputs(USAGE, stderr);
        return EXIT_USAGE;
    }
    ServerSettings settings;
    // Cannot truncate: parsePort capped the value at 65535.
    settings.port = static_cast<uint16_t>(arguments.port);
    settings.webFolder = webFolder(arguments);
    // The page is checked before the castle is opened or a port is taken.
    if (!appFolders(arguments, settings.webFolder, settings.appFolders)) {
        std::fprintf(stderr,
                     "%s: the editor's page is not installed beside the program (no web/editor/)\n",
                     PROGRAM);
        return EXIT_CANNOT_START;
    }
    Castle castle;
    const CastleResult opened = openCastle(arguments.castle, castle);
    if (opened.status != CastleStatus::Ok) {
        std::fprintf(stderr, "%s: cannot open the castle folder %s: %s\n", PROGRAM,
                     arguments.castle.c_str(), opened.reason.c_str());
        return EXIT_CANNOT_START;
    }
    EditServer server;
    std::string reason;
    if (!openEditServer(castle, settings, server, reason)) {
        // Prints the port asked for, which is 0 when none was given.
        std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%u: %s\n", PROGRAM, arguments.port,
                     reason.c_str());
        return EXIT_CANNOT_START;
    }
    startServing(server);
    const std::string address = editorAddress(server);
    // The address goes alone on the first line of standard output and is flushed at once, since a
    // pipe would hold it back; every other message goes to standard error.
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "%s: editing %s%s; Ctrl+C ends it\n", PROGRAM, castle.fullPath.c_str(),
                 hasGameFile(castle) ? "" : " (a new castle: no game.txt yet)");
    std::string scratch;
    // A folder made before a failed open is still given back in scratch, so the removal below
    // finds it; scratch stays empty when nothing was made.
    if (arguments.browser) openInBrowser(address, scratch);
    // Blocks until Ctrl+C or the end request; the server's threads are done before the launch
    // page's folder is removed.
    waitForStopRequest();
    stopServing(server);
    removeScratchFolder(scratch);
    std::fprintf(stderr, "%s: stopped\n", PROGRAM);
    return 0;
}
