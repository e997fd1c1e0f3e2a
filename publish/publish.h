// Publishing a castle for the web: the streamed folder any static host
// serves as it is, and on request the zip for game-hosting sites and the
// single HTML file that plays from a disk. Everything comes from the
// prebuilt web assets (web_assets.h); nothing is compiled or fetched.
#pragma once

#include <string>

#include "textin/status.h"

namespace drusk::publish {

struct PublishRequest {
    std::string castleDir;
    std::string outDir;
    std::string title;       // the castle folder's name when empty
    std::string zipFile;     // none when empty
    std::string singleFile;  // none when empty
    std::string webDir;      // found beside the program when empty
    unsigned threads = 0;    // the processor's cores when 0
};

// Where the publish went, as absolute paths for people.
struct PublishReport {
    std::string folder;
    std::string zipFile;
    std::string singleFile;
};

// Ok; CannotOpen when the castle folder or the web assets are missing;
// NotAllowed when the web folder is the castle's or holds it where the
// publish writes;
// BadFile when a file cannot be packed or written (`why` names it as the
// author names it).
StatusCode publishCastle(const PublishRequest& request, PublishReport& report, std::string& why);

}  // namespace drusk::publish
