// The castle editor's local server: the page, its program and one castle.
//
// Everything lives under /TOKEN/, where TOKEN is 128 random bits made at
// start and printed only in the address:
//
//   GET /TOKEN/               the editor's page
//   GET /TOKEN/app/REL        the page's files and the built WebAssembly
//   GET /TOKEN/castle/REL     a file of the castle, with its ETag
//   GET /TOKEN/api/files      the castle's files as JSON
//   PUT /TOKEN/castle/REL     replaces game.txt, img/NAME or sfx/NAME at once,
//                             if the file is still the version named
//   POST /TOKEN/api/publish   publishes the castle for the web beside its
//                             folder: NAME-web/, NAME-web.zip and NAME.html
//
// Only 127.0.0.1 is served, and only under its own address: a wrong token,
// another peer, another Host header (DNS rebinding) or, on a write, another
// site's page gets 403 and nothing is read or changed. The castle's files
// are served inert, never as a page or a script.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/server/castle.h"

namespace drusk::editserver {

// A folder of the page's files, served at /TOKEN/app/PREFIX...: the first
// folder whose prefix fits and that has the file serves it.
struct AppFolder {
    std::string prefix;  // "" or a folder name with its slash, "game/"
    std::string path;
};

struct ServerSettings {
    uint16_t port = 0;  // 0: a free one
    std::vector<AppFolder> appFolders;
    std::string webFolder;  // the web assets Publish makes pages from; none when empty
};

struct ServerState;

struct EditServer {
    EditServer();
    EditServer(EditServer&&) noexcept;
    ~EditServer();

    std::unique_ptr<ServerState> state;
};

// Listens on 127.0.0.1; false with the system's words when it cannot.
bool openEditServer(Castle& castle, const ServerSettings& settings, EditServer& server,
                    std::string& reason);

// http://127.0.0.1:PORT/TOKEN/
std::string editorAddress(const EditServer& server);

// Starts taking connections on threads of the server's own.
void startServing(EditServer& server);

// Ends every connection, writes cut off included (their hidden files are
// removed), and returns when the server's threads are done.
void stopServing(EditServer& server);

}  // namespace drusk::editserver
