// drusk-publish: a castle turned into its web folder (and on request the
// zip for game hosts and the single HTML file) from the prebuilt web
// assets, with nothing to build.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "publish/publish.h"

namespace {

// Exit codes: 0 after a publish or after help, 1 when the publish fails or memory runs out, 2 when
// the arguments make no request.
constexpr int exitPublished = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

constexpr char usage[] =
    "usage: drusk-publish CASTLE_DIR OUT_DIR [--title TITLE] [--zip FILE] [--single-file FILE] "
    "[--web DIR]\n";

// Each message goes out as one line with the program's name before it.
void say(std::FILE* stream, const std::string& line) {
    std::fputs(("drusk-publish: " + line + "\n").c_str(), stream);
}

// The request the arguments make; false when they make none.
bool readArguments(const std::vector<std::string>& arguments,
                   drusk::publish::PublishRequest& request, bool& help) {
    // Every argument not starting with '-', an empty one included, and every one after "--" is a
    // place; there must be exactly two, the castle folder and then the output folder.
    std::vector<std::string> places;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.empty() || argument[0] != '-') {
            places.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Help returns at once, so whatever follows it is never looked at, even a bad option.
        if (argument == "-h" || argument == "--help") {
            help = true;
            return true;
        }
        // Each other option takes the next argument as its value, and a later repeat replaces an
        // earlier one; an unknown option, or one last with nothing after it, makes no request.
        std::string* value = argument == "--title"         ? &request.title
                             : argument == "--zip"         ? &request.zipFile
                             : argument == "--single-file" ? &request.singleFile
                             : argument == "--web"         ? &request.webDir
                                                           : nullptr;
        if (!value || i + 1 >= arguments.size()) return false;
        *value = arguments[++i];
    }
    if (places.size() != 2) return false;
    request.castleDir = places[0];
    request.outDir = places[1];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    drusk::publish::PublishRequest request;
    bool help = false;
    // argv[0], the program itself, is no argument.
    if (!readArguments(std::vector<std::string>(argv + 1, argv + argc), request, help)) {
        std::fputs(usage, stderr);
        return exitUsage;
    }
    if (help) {
        std::fputs(usage, stdout);
        return exitPublished;
    }
    drusk::publish::PublishReport report;
    std::string why;
    // Running out of memory anywhere in the publish ends with a message and exit 1, not with an
    // uncaught exception.
    try {
        if (drusk::publish::publishCastle(request, report, why) != drusk::Ok) {
            say(stderr, why);
            return exitFailed;
        }
    } catch (const std::bad_alloc&) {
        say(stderr,
            "out of memory: the castle holds more than this machine lets the publisher keep");
        return exitFailed;
    }
    say(stdout, "wrote " + report.folder);
    if (!report.zipFile.empty()) say(stdout, "wrote " + report.zipFile);
    if (!report.singleFile.empty()) say(stdout, "wrote " + report.singleFile);
    return exitPublished;
}
