/*
 * Runs the editor's HTTP server on the loopback address and routes each request to the page's own
 * files, the castle's files, the file list, castle writes or publishing. Each request first goes
 * through admit, which checks the peer, the Host, Content-Length, the site for writes, the secret
 * token that starts the path, and the route, all before any body is read. A PUT is then passed on
 * to the library's router, so writeCastleFile can take the body in chunks from the content reader.
 * The ConnectionGate owns the sockets and calls serveRequest for each request. serveRequest wraps
 * the connection in a ConnectionStream and decides from the thread-local answerEndsConnection
 * whether the connection goes on. openEditServer must run before startServing, and stopServing
 * ends the gate.
 */
#include "editor/server/edit_server.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

#include "editor/server/castle_paths.h"
#include "editor/server/connection_gate.h"
#include "editor/server/server_platform.h"
#include "publish/publish.h"

namespace drusk::editserver {

namespace {

// 16 random bytes become a 22-character token: 128 bits give 21 full base64url digits with 2 bits
// left over, and those take one more digit.
constexpr size_t TOKEN_BYTES = 16;  // 128 bits
// Used as the only peer address served, as a Host and Origin value, and as the local address the
// stream reports.
constexpr const char* LOOPBACK = "127.0.0.1";
// When the listener lands on this port, the bare host names are also accepted, because browsers
// leave this port out of Host.
constexpr uint16_t HTTP_PORT = 80;
// A client that stops sending or taking bytes for this long has gone; its
// write is dropped.
constexpr int IDLE_MILLISECONDS = 30'000;
// The page's own files are sent whole from memory; the largest, the
// game's and the core's WebAssembly, are a few MB.
constexpr uint64_t MAX_APP_FILE_BYTES = 256ull * 1024 * 1024;
// Passed to the gate as its number of worker threads.
constexpr size_t WORKER_THREADS = 8;
// Requests one connection may carry before the server ends it.
constexpr size_t REQUESTS_PER_CONNECTION = 1000;
constexpr time_t KEEP_ALIVE_SECONDS = 10;
// Served for the empty path after /TOKEN/, looked up in the app folders like any other page file.
constexpr const char* INDEX_FILE = "index.html";
constexpr const char* TEXT_TYPE = "text/plain; charset=utf-8";

// The page and the game it runs use only what this server gives them. The
// game's page, run in a frame, carries its script in itself.
constexpr const char* EDITOR_POLICY =
    "default-src 'self' blob: data:; "
    "script-src 'self' 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval' blob:; "
    "style-src 'self' 'unsafe-inline'; "
    "connect-src 'self' blob: data:; "
    "frame-ancestors 'self'; base-uri 'none'; form-action 'none'";
// Everything else, the castle's own files first of all, is inert: opened as
// a page, it runs no script and reaches nothing of the editor's origin.
constexpr const char* INERT_POLICY = "sandbox";
// Every answer carries this header with INERT_POLICY from the default headers; setPolicy swaps in
// EDITOR_POLICY only for the page's own files.
constexpr const char* POLICY_HEADER = "Content-Security-Policy";

// Both fields view string literals, so the tables can be constexpr.
struct TypeOfExtension {
    std::string_view extension;
    std::string_view type;
};

// Matched against a lower-cased extension; an extension not listed is sent as OPAQUE_TYPE.
constexpr std::array<TypeOfExtension, 10> APP_TYPES = {{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".wasm", "application/wasm"},
    {".png", "image/png"},
    {".bmp", "image/bmp"},
    {".ogg", "audio/ogg"},
    {".svg", "image/svg+xml"},
}};
// A castle's files are only ever these kinds, whatever their names say:
// none of them is a document a browser would run.
constexpr std::array<TypeOfExtension, 3> CASTLE_TYPES = {{
    {".bmp", "image/bmp"},
    {".ogg", "audio/ogg"},
    {".txt", "text/plain"},
}};
// The type for any extension missing from a table, so a browser gets no type it would render or
// run.
constexpr const char* OPAQUE_TYPE = "application/octet-stream";

// Where a request stands once it has shown it may go anywhere.
struct Admission;
using RouteHandler = void (*)(ServerState&, const Admission&, const httplib::Request&,
                              httplib::Response&);

// A request is matched by exact method and by path: whole for a file route, by prefix for a folder
// route.
struct Route {
    std::string_view method;
    std::string_view path;  // after /TOKEN/; a folder's ends in '/'
    RouteHandler handler;   // nullptr: a write, whose body the PUT handler reads
};

// A default Admission is a refusal, which is why refuse can return {}; parts and condition are
// filled only on the way to admission.
struct Admission {
    bool admitted = false;
    const Route* route = nullptr;
    std::vector<std::string> parts;  // the relative path under a folder route
    WriteCondition condition;
};

}  // namespace

// The library's server, for its request reading, routing and answers; the
// connections are the gate's.
class RequestRouter : public httplib::Server {
  public:
    // Serves the one request whose head the stream holds.
    bool serveOne(httplib::Stream& stream, bool lastRequest, bool& clientClosed) {
        // Parses and answers a single request on the stream; lastRequest tells the library to
        // close the connection after it.
        return process_request(stream, lastRequest, clientClosed, [](httplib::Request& request) {
            // Files are always sent whole: the page reads them whole, and a
            // range would need an ETag of its own.
            request.ranges.clear();
        });
    }
};

// Lives on the heap behind EditServer's unique_ptr, so the router's lambdas and the gate's
// callback keep a valid address even when the EditServer is moved.
struct ServerState {
    explicit ServerState(Castle& castleFolder) : castle(castleFolder) {}

    // A reference: the caller's Castle must outlive the server.
    Castle& castle;
    // Tried in order by serveAppFile; the first folder that holds a requested file answers for it.
    std::vector<AppFolder> appFolders;
    std::string webFolder;
    // One publish at a time: it takes every core for a few seconds, and two
    // would write the same folder.
    std::mutex publishing;
    // The first path segment every request must carry; compared by sameToken.
    std::string token;
    uint16_t port = 0;
    std::vector<std::string> hosts;
    std::vector<std::string> origins;
    RequestRouter router;
    std::unique_ptr<ConnectionGate> gate;
};

namespace {

// Set for the request a worker serves: whether its answer ends the
// connection (a refusal leaves a body unread, which would be taken for the
// next request).
thread_local bool answerEndsConnection = false;

// Sets the flag that serveRequest reads to stop serving the connection, and keeps any Connection
// header already chosen.
void endConnectionAfterAnswer(httplib::Response& response) {
    answerEndsConnection = true;
    if (!response.has_header("Connection")) response.set_header("Connection", "close");
}

// Plain-text answers end with a newline so they read cleanly in a terminal.
void answerText(httplib::Response& response, int status, const std::string& reason) {
    response.status = status;
    response.set_content(reason + "\n", TEXT_TYPE);
}

// Every refusal also ends the connection, because any body the client sent is left unread on the
// socket.
Admission refuse(httplib::Response& response, int status, const std::string& reason) {
    answerText(response, status, reason);
    endConnectionAfterAnswer(response);
    return {};
}

// The old value is erased first so the answer does not carry the default inert policy beside the
// new one.
void setPolicy(httplib::Response& response, const char* policy) {
    response.headers.erase(POLICY_HEADER);
    response.set_header(POLICY_HEADER, policy);
}

// The text from the last dot: "map.old.bmp" gives ".bmp", and a name with no dot gives an empty
// view, which matches no table entry.
std::string_view extensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot);
}

// The extension is lower-cased before lookup, so "Hero.PNG" gives image/png, while "notes.md"
// gives OPAQUE_TYPE.
template <size_t N>
std::string typeOf(const std::array<TypeOfExtension, N>& types, const std::string& name) {
    std::string extension(extensionOf(name));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const TypeOfExtension& known : types) {
        if (known.extension == extension) return std::string(known.type);
    }
    return OPAQUE_TYPE;
}

// A given value of the wrong length already fails through the starting difference of 1, and the
// loop still runs over the full length of the token.
bool sameToken(std::string_view given, std::string_view token) {
    // Every byte of the token is compared whatever the given one holds, so
    // the time taken says nothing of how much of it was right.
    unsigned difference = given.size() == token.size() ? 0 : 1;
    for (size_t i = 0; i < token.size(); ++i) {
        const auto theirs = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        difference |= theirs ^ static_cast<unsigned char>(token[i]);
    }
    return difference == 0;
}

// The comparison is exact and case-sensitive: "LOCALHOST:8080" is not "localhost:8080".
bool isOneOf(const std::vector<std::string>& allowed, const std::string& value) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Content-Length as the protocol has it: digits only, one value (repeated
// headers must agree). False for anything else, which is refused rather
// than read one way here and another by whoever sent it.
bool readContentLength(const httplib::Request& request, bool& present, uint64_t& length) {
    // Eighteen digits stay below 10^18, far under the 64-bit limit, so the stoull below can
    // neither overflow nor throw.
    constexpr size_t MAX_DIGITS = 18;
    const size_t count = request.get_header_value_count("Content-Length");
    present = count > 0;
    length = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string value = request.get_header_value("Content-Length", i);
        if (value.empty() || value.size() > MAX_DIGITS ||
            !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        const uint64_t parsed = std::stoull(value);
        // Repeated headers "12" and "12" pass; "12" and "13" are refused. A single empty value is
        // refused too.
        if (i > 0 && parsed != length) return false;
        length = parsed;
    }
    return true;
}

// Absent headers are accepted; Sec-Fetch-Site "none" is what browsers send for a request the user
// typed in, and "same-site" or "cross-site" are refused.
bool fromThisSite(const ServerState& state, const httplib::Request& request) {
    if (request.has_header("Origin") &&
        !isOneOf(state.origins, request.get_header_value("Origin"))) {
        return false;
    }
    if (!request.has_header("Sec-Fetch-Site")) return true;
    const std::string site = request.get_header_value("Sec-Fetch-Site");
    return site == "same-origin" || site == "none";
}

// Failed, and any value not listed, gives 500.
int statusOf(const CastleResult& result) {
    switch (result.status) {
        case CastleStatus::Ok:
            return 200;
        case CastleStatus::NotFound:
            return 404;
        case CastleStatus::Refused:
            return 403;
        case CastleStatus::PreconditionFailed:
            return 412;
        case CastleStatus::Failed:
            break;
    }
    return 500;
}

// Everything a write's head must say before its body is taken.
Admission admitWrite(ServerState& state, const httplib::Request& request,
                     httplib::Response& response, bool lengthPresent, uint64_t length,
                     Admission admission) {
    // The checks run from cheapest to the ones that touch the disk: path, length, size, encoding,
    // form, the file's place, then the version.
    if (!isWritablePath(admission.parts)) {
        return refuse(response, 403, "only game.txt, img/ and sfx/ are written");
    }
    // A chunked body, or one with no stated length, could not be measured against MAX_FILE_BYTES
    // before it is read.
    if (request.has_header("Transfer-Encoding") || !lengthPresent) {
        return refuse(response, 411, "a write must say its length");
    }
    if (length > MAX_FILE_BYTES) {
        return refuse(
            response, 413,
            "a file of the castle holds at most " + std::to_string(MAX_FILE_BYTES) + " bytes");
    }
    const std::string encoding = request.get_header_value("Content-Encoding");
    if (!encoding.empty() && encoding != "identity") {
        return refuse(response, 415, "a file is written as it is, not encoded");
    }
    if (request.get_header_value("Content-Type").rfind("multipart/", 0) == 0) {
        return refuse(response, 415, "a file is written as it is, not as a form");
    }
    const CastleResult target = checkWriteTarget(state.castle, admission.parts);
    if (target.status != CastleStatus::Ok) {
        // A link or a FIFO in the file's place is refused whatever the
        // write says of versions.
        return refuse(response, statusOf(target), target.reason);
    }
    // Exactly one If-Match names the version being replaced. No If-Match together with
    // If-None-Match "*" means the file must not exist yet. Two If-Match headers, or neither
    // header, gives 428.
    if (request.get_header_value_count("If-Match") == 1) {
        admission.condition.etag = request.get_header_value("If-Match");
    } else if (request.get_header_value_count("If-Match") == 0 &&
               request.get_header_value("If-None-Match") == "*") {
        admission.condition.mustBeAbsent = true;
    } else {
        return refuse(response, 428,
                      "a write names the version it replaces (If-Match) or that it makes a new "
                      "file (If-None-Match: *)");
    }
    // Filled by the check with the file's present ETag when the condition fails, so the page can
    // learn which version is now there.
    std::string current;
    const CastleResult met =
        checkWriteCondition(state.castle, admission.parts, admission.condition, current);
    if (met.status != CastleStatus::Ok) {
        refuse(response, statusOf(met), met.reason);
        if (!current.empty()) response.set_header("ETag", current);
        return {};
    }
    // The admission carries the split parts and the condition for writeCastleFile.
    admission.admitted = true;
    return admission;
}

void serveIndex(ServerState& state, const Admission& admission, const httplib::Request& request,
                httplib::Response& response);
void serveApp(ServerState& state, const Admission& admission, const httplib::Request& request,
              httplib::Response& response);
void serveCastleFile(ServerState& state, const Admission& admission,
                     const httplib::Request& request, httplib::Response& response);
void serveFileList(ServerState& state, const Admission& admission, const httplib::Request& request,
                   httplib::Response& response);
void publishForWeb(ServerState& state, const Admission& admission, const httplib::Request& request,
                   httplib::Response& response);

// Every request the server answers.
constexpr std::array<Route, 10> ROUTES = {{
    {"GET", "", serveIndex},
    {"HEAD", "", serveIndex},
    {"GET", "app/", serveApp},
    {"HEAD", "app/", serveApp},
    {"GET", "castle/", serveCastleFile},
    {"HEAD", "castle/", serveCastleFile},
    {"GET", "api/files", serveFileList},
    {"HEAD", "api/files", serveFileList},
    {"PUT", "castle/", nullptr},
    {"POST", "api/publish", publishForWeb},
}};

// The index route "" is not a folder route, so it matches only an empty rest.
bool isFolderRoute(const Route& route) {
    return !route.path.empty() && route.path.back() == '/';
}

// "app/js/main.js" fits "app/" by prefix, but "api/files/" does not fit the file route
// "api/files".
bool routeFits(const Route& route, std::string_view rest) {
    if (isFolderRoute(route)) return rest.substr(0, route.path.size()) == route.path;
    return rest == route.path;
}

// Lists every method the path would take, in ROUTES order: rest "castle/game.txt" gives "GET,
// HEAD, PUT", and rest "api/publish" gives "POST".
std::string allowedMethods(std::string_view rest) {
    std::string allowed;
    for (const Route& route : ROUTES) {
        if (!routeFits(route, rest)) continue;
        allowed += (allowed.empty() ? "" : ", ") + std::string(route.method);
    }
    return allowed;
}

// Whether the request may go anywhere, and where: every check that needs no
// body, so a refusal is answered before a byte of it is asked for.
Admission admit(ServerState& state, const httplib::Request& request, httplib::Response& response) {
    // An exact string match, so any other text for the peer, an IPv6 form included, is refused.
    if (request.remote_addr != LOOPBACK) {
        return refuse(response, 403, "only this machine's 127.0.0.1 is served");
    }
    // Two Host headers are refused even when both would be allowed.
    if (request.get_header_value_count("Host") != 1 ||
        !isOneOf(state.hosts, request.get_header_value("Host"))) {
        return refuse(response, 403, "not this server's address");
    }
    bool lengthPresent = false;
    uint64_t length = 0;
    // The length is read for every request: it decides whether a non-write request carries a body,
    // and it is the size admitWrite checks.
    if (!readContentLength(request, lengthPresent, length)) {
        return refuse(response, 400, "a Content-Length that is not one number");
    }
    // GET and HEAD are not checked for site; they change nothing.
    const bool write = request.method == "PUT" || request.method == "POST";
    if (write && !fromThisSite(state, request)) {
        return refuse(response, 403, "a write from another site");
    }
    std::string_view target = request.target;
    // A query or fragment is dropped, so "/TOKEN/app/main.js?v=2" is routed as
    // "TOKEN/app/main.js".
    target = target.substr(0, target.find_first_of("?#"));
    if (target.empty() || target.front() != '/') return refuse(response, 403, "not a path");
    target.remove_prefix(1);
    // For "TOKEN/castle/game.txt" the token part is "TOKEN" and the rest is "castle/game.txt";
    // with no slash, substr(0, npos) takes the whole target.
    const size_t slash = target.find('/');
    // The token is checked before any routing, so without it every path gets the same 403.
    if (!sameToken(target.substr(0, slash), state.token)) {
        return refuse(response, 403, "no access");
    }
    // "/TOKEN" is sent to "/TOKEN/", so the page's relative links resolve under the token.
    if (slash == std::string_view::npos) {
        response.status = 301;
        response.set_header("Location", "/" + state.token + "/");
        endConnectionAfterAnswer(response);
        return {};
    }
    const std::string_view rest = target.substr(slash + 1);
    Admission admission;
    // At most one entry in ROUTES fits a given method and rest, so the loop finds that one or
    // none.
    for (const Route& route : ROUTES) {
        if (route.method == request.method && routeFits(route, rest)) admission.route = &route;
    }
    // A path that fits no route at all gets 404; a path that fits under other methods gets 405
    // with an Allow list.
    if (admission.route == nullptr) {
        const std::string allowed = allowedMethods(rest);
        if (allowed.empty()) return refuse(response, 404, "no such file");
        refuse(response, 405, "method not allowed");
        response.set_header("Allow", allowed);
        return {};
    }
    // Only the PUT route has no handler; its body is left to the library's content reader.
    if (admission.route->handler == nullptr) {
        if (!splitRelativePath(std::string(rest.substr(admission.route->path.size())),
                               admission.parts)) {
            return refuse(response, 403, "not a plain path inside the castle");
        }
        return admitWrite(state, request, response, lengthPresent, length, std::move(admission));
    }
    // Content-Length 0 passes; any positive length or any Transfer-Encoding is refused, since the
    // body would be left unread.
    if (request.has_header("Transfer-Encoding") || length > 0) {
        return refuse(response, 400, "this request takes no body");
    }
    // A folder route's remainder must split into plain parts; a file route leaves parts empty.
    if (isFolderRoute(*admission.route) &&
        !splitRelativePath(std::string(rest.substr(admission.route->path.size())),
                           admission.parts)) {
        return refuse(response, 403, "not a plain path inside the castle");
    }
    admission.admitted = true;
    return admission;
}

void answerFailure(httplib::Response& response, const CastleResult& result) {
    answerText(response, statusOf(result), result.reason);
}

// Joining with a trailing "/" compares folder prefixes on whole parts. Parts {"game","core.wasm"}
// give "game/core.wasm/", which fits prefix "game/" (one slash, so inside is {"core.wasm"}),
// whereas "gamex/..." does not fit it.
void serveAppFile(ServerState& state, const std::vector<std::string>& parts,
                  httplib::Response& response) {
    const std::string relative = [&] {
        std::string joined;
        for (const std::string& part : parts)
            joined += (joined.empty() ? "" : "/") + part;
        return joined + "/";
    }();
    // NotFound moves on to the next folder; any other failure answers at once, so a broken file is
    // not hidden by another folder's copy.
    for (const AppFolder& folder : state.appFolders) {
        if (relative.rfind(folder.prefix, 0) != 0) continue;
        std::vector<std::string> inside(
            parts.begin() +
                static_cast<ptrdiff_t>(std::count(folder.prefix.begin(), folder.prefix.end(), '/')),
            parts.end());
        // A path that is only the prefix itself, such as parts {"game"} for "game/", names the
        // folder and not a file.
        if (inside.empty()) continue;
        FolderHandle root;
        // A folder that cannot be opened is skipped like one that lacks the file.
        if (openFolderAt(folder.path, root).status != FolderStatus::Ok) continue;
        FileHandle file;
        uint64_t size = 0;
        const CastleResult found = openPlainFileUnder(root, inside, file, size);
        if (found.status == CastleStatus::NotFound) continue;
        if (found.status != CastleStatus::Ok) return answerFailure(response, found);
        std::string bytes;
        // A page file is read whole into memory, up to MAX_APP_FILE_BYTES.
        const CastleResult read = readWholeFile(file, size, MAX_APP_FILE_BYTES, bytes);
        if (read.status != CastleStatus::Ok) return answerFailure(response, read);
        response.status = 200;
        setPolicy(response, EDITOR_POLICY);
        response.set_content(bytes, typeOf(APP_TYPES, parts.back()));
        return;
    }
    answerText(response, 404, "no such file");
}

void serveIndex(ServerState& state, const Admission&, const httplib::Request&,
                httplib::Response& response) {
    serveAppFile(state, {INDEX_FILE}, response);
}

void serveApp(ServerState& state, const Admission& admission, const httplib::Request&,
              httplib::Response& response) {
    serveAppFile(state, admission.parts, response);
}

// Sent with the inert policy and its ETag, which the page returns in If-Match when writing the
// file. The type comes from CASTLE_TYPES, so "level.html" goes out as OPAQUE_TYPE.
void serveCastleFile(ServerState& state, const Admission& admission, const httplib::Request&,
                     httplib::Response& response) {
    CastleFile read;
    const CastleResult found = readCastleFile(state.castle, admission.parts, read);
    if (found.status != CastleStatus::Ok) return answerFailure(response, found);
    response.status = 200;
    setPolicy(response, INERT_POLICY);
    response.set_header("ETag", read.etag);
    response.set_content(read.bytes, typeOf(CASTLE_TYPES, admission.parts.back()));
}

// Answers with {"castle": name, "files": [{path, url, size, etag}]}; an entry whose name had to be
// escaped for display also carries "raw": true.
void serveFileList(ServerState& state, const Admission&, const httplib::Request&,
                   httplib::Response& response) {
    std::vector<ListedFile> files;
    const CastleResult listed = listCastle(state.castle, files);
    if (listed.status != CastleStatus::Ok) return answerFailure(response, listed);
    nlohmann::json list = nlohmann::json::array();
    for (const ListedFile& file : files) {
        bool escaped = false;
        nlohmann::json entry = {{"path", nameForPeople(file.name, escaped)},
                                {"url", urlOfPath(file.name)},
                                {"size", file.size},
                                {"etag", file.etag}};
        if (escaped) entry["raw"] = true;
        list.push_back(std::move(entry));
    }
    bool escaped = false;
    const nlohmann::json body = {
        {"castle", nameForPeople(folderNameOf(state.castle.fullPath), escaped)},
        {"files", std::move(list)}};
    response.status = 200;
    // With error_handler_t::replace, invalid UTF-8 in a name is replaced rather than making dump
    // throw.
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json");
}

// Where Publish puts a castle's web page: beside the castle's folder, named
// for it, so that the castle folder itself holds only what the game reads.
struct PublishPlaces {
    std::string folder;      // NAME-web/
    std::string zipFile;     // NAME-web.zip
    std::string singleFile;  // NAME.html
};

// For a castle at "/work/Keep" the places are "/work/Keep-web", "/work/Keep-web.zip" and
// "/work/Keep.html". The call fails when the name is empty or is the whole path, which leaves no
// folder to write beside it.
bool publishPlacesOf(const std::string& castlePath, PublishPlaces& places) {
    const std::string name = folderNameOf(castlePath);
    if (name.empty() || name.size() >= castlePath.size()) return false;
    const std::string beside = castlePath.substr(0, castlePath.size() - name.size());
    places = {beside + name + "-web", beside + name + "-web.zip", beside + name + ".html"};
    return true;
}

void publishForWeb(ServerState& state, const Admission&, const httplib::Request&,
                   httplib::Response& response) {
    // try_to_lock makes a second publish get 409 at once instead of waiting; the lock is held
    // until the function returns.
    std::unique_lock<std::mutex> running(state.publishing, std::try_to_lock);
    if (!running.owns_lock()) return answerText(response, 409, "the castle is being published");
    PublishPlaces places;
    if (!publishPlacesOf(state.castle.fullPath, places)) {
        return answerText(response, 409,
                          "the castle's folder has no folder beside it to publish into");
    }
    publish::PublishRequest request;
    request.castleDir = state.castle.fullPath;
    request.outDir = places.folder;
    request.zipFile = places.zipFile;
    request.singleFile = places.singleFile;
    request.webDir = state.webFolder;
    publish::PublishReport report;
    std::string why;
    const StatusCode published = publish::publishCastle(request, report, why);
    if (published != StatusCode::Ok) {
        // NotAllowed becomes 409 and any other failure 500, each with the reason the publish gave.
        return answerText(response, published == StatusCode::NotAllowed ? 409 : 500, why);
    }
    const nlohmann::json body = {
        {"folder", report.folder}, {"zip", report.zipFile}, {"singleFile", report.singleFile}};
    response.status = 200;
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json");
}

// Admission runs again here, because the pre-routing handler's result, with the parts and
// condition, was not kept. Its answer goes to a scratch response and is copied over only on a
// refusal.
void writeCastleFile(ServerState& state, const httplib::Request& request,
                     httplib::Response& response, const httplib::ContentReader& readBody) {
    httplib::Response scratch;
    const Admission admission = admit(state, request, scratch);
    if (!admission.admitted) {
        response = scratch;
        return;
    }
    PendingWrite write;
    const CastleResult begun = beginWrite(state.castle, admission.parts, write);
    if (begun.status != CastleStatus::Ok) {
        refuse(response, statusOf(begun), begun.reason);
        return;
    }
    CastleResult stored;
    // Chunks are added as they arrive; returning false stops the reading. A chunk that would take
    // the total past MAX_FILE_BYTES stops it before anything of that chunk is stored.
    const bool whole = readBody([&](const char* data, size_t size) {
        if (write.written + size > MAX_FILE_BYTES) return false;
        stored = addToWrite(write, data, size);
        return stored.status == CastleStatus::Ok;
    });
    // The storage result is checked before whole, so a failed write reports its own status rather
    // than 400.
    if (stored.status != CastleStatus::Ok) {
        // A full disk, say: the page is told, and the old file stays.
        refuse(response, statusOf(stored), stored.reason);
        return;
    }
    if (!whole) {
        // The client went away half way: nothing more to say to it.
        refuse(response, 400, "the body ended early");
        return;
    }
    std::string newEtag;
    std::string current;
    // finishWrite takes the condition as well, and on a failure reports the file's current ETag
    // the same way admitWrite does.
    const CastleResult finished =
        finishWrite(state.castle, write, admission.condition, newEtag, current);
    if (finished.status != CastleStatus::Ok) {
        refuse(response, statusOf(finished), finished.reason);
        if (!current.empty()) response.set_header("ETag", current);
        return;
    }
    // 204 with the new version's ETag, which the page sends as If-Match on its next write.
    response.status = 204;
    response.set_header("ETag", newEtag);
}

// The security headers every answer carries, refusals and the library's
// own errors included.
httplib::Headers securityHeaders() {
    return {
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {POLICY_HEADER, INERT_POLICY},
        {"Cross-Origin-Resource-Policy", "same-origin"},
    };
}

// Every request passes admit in the Expect handler (if the client asked) and again in pre-routing;
// only an admitted PUT reaches router.Put.
void setUpRouter(ServerState& state) {
    RequestRouter& router = state.router;
    router.set_default_headers(securityHeaders());
    // The library's own cap on a body matches the castle's file limit.
    router.set_payload_max_length(MAX_FILE_BYTES);
    // What the Keep-Alive header tells clients: the gate's head deadline.
    router.set_keep_alive_timeout(KEEP_ALIVE_SECONDS);
    // Also counted by serveRequest, which passes lastRequest when the count is reached.
    router.set_keep_alive_max_count(REQUESTS_PER_CONNECTION);
    // For Expect: 100-continue, a refusal goes back before the client sends its body; returning
    // 100 lets the body come.
    router.set_expect_100_continue_handler(
        [&state](const httplib::Request& request, httplib::Response& response) {
            const Admission admission = admit(state, request, response);
            if (admission.admitted) return 100;
            // Answered before routing, where the library leaves the length out.
            response.set_header("Content-Length", std::to_string(response.body.size()));
            return response.status;
        });
    // A route with a handler is answered here in full. Unhandled is returned only for the PUT
    // route, so the library goes on to router.Put with its content reader.
    router.set_pre_routing_handler(
        [&state](const httplib::Request& request, httplib::Response& response) {
            const Admission admission = admit(state, request, response);
            if (!admission.admitted) return httplib::Server::HandlerResponse::Handled;
            if (admission.route->handler == nullptr) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            admission.route->handler(state, admission, request, response);
            return httplib::Server::HandlerResponse::Handled;
        });
    // The pattern matches any path, because admit has already decided where the write goes.
    router.Put(R"([\s\S]*)", [&state](const httplib::Request& request, httplib::Response& response,
                                      const httplib::ContentReader& readBody) {
        writeCastleFile(state, request, response, readBody);
    });
    router.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& response) {
            // The library's own refusals (a malformed request line, say),
            // the answers without a reason of ours, leave the stream where
            // it cannot be trusted.
            if (response.body.empty()) endConnectionAfterAnswer(response);
            return httplib::Server::HandlerResponse::Unhandled;
        }));
    // The header that carries the exception's text is removed, so the client sees only the fixed
    // reason.
    router.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            response.headers.erase("EXCEPTION_WHAT");
            answerText(response, 500, "the server failed");
            endConnectionAfterAnswer(response);
        });
}

// A connection's bytes for the library: first the head the gate collected,
// then the socket, every wait bounded and ended by the server's stop.
class ConnectionStream : public httplib::Stream {
  public:
    ConnectionStream(Connection& connection, const SocketHandle& stop, uint16_t localPort)
        : connection_(connection), stop_(stop), localPort_(localPort) {}

    // Head bytes the gate already read count as readable before the socket is polled.
    bool is_readable() const override {
        return connection_.pendingRead < connection_.pending.size() || waitFor(true);
    }
    bool is_writable() const override { return !failed_ && waitFor(false); }

    // The gate's collected head is handed out first, across as many calls as the library's buffer
    // needs. Then the socket is read, waiting out WouldBlock. A closed peer gives 0 and any other
    // failure -1, both marking the stream failed.
    ssize_t read(char* data, size_t size) override {
        std::string& pending = connection_.pending;
        if (connection_.pendingRead < pending.size()) {
            const size_t taken = std::min(size, pending.size() - connection_.pendingRead);
            std::copy_n(pending.data() + connection_.pendingRead, taken, data);
            connection_.pendingRead += taken;
            return static_cast<ssize_t>(taken);
        }
        for (;;) {
            const NetResult got = receiveSome(connection_.socket, data, size);
            if (got.status == NetStatus::Ok) return static_cast<ssize_t>(got.count);
            if (got.status == NetStatus::WouldBlock && waitFor(true)) continue;
            failed_ = true;
            return got.status == NetStatus::Closed ? 0 : -1;
        }
    }

    // Loops over partial sends until every byte is out; a failed send, or a wait that ends at the
    // idle limit or at the stop, gives -1 and marks the stream failed.
    ssize_t write(const char* data, size_t size) override {
        size_t sent = 0;
        while (sent < size) {
            const NetResult put = sendSome(connection_.socket, data + sent, size - sent);
            if (put.status == NetStatus::Ok) {
                sent += put.count;
            } else if (put.status != NetStatus::WouldBlock || !waitFor(false)) {
                failed_ = true;
                return -1;
            }
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = connection_.peerAddress;
        port = connection_.peerPort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = LOOPBACK;
        port = localPort_;
    }
    socket_t socket() const override { return static_cast<socket_t>(connection_.socket.native()); }

    bool failed() const { return failed_; }

  private:
    // True when the socket is ready; false at the idle limit or the stop.
    bool waitFor(bool reading) const {
        // Polls the connection and the stop socket together, so a stop ends any wait even while
        // the connection is ready.
        std::vector<PollEntry> entries = {{&connection_.socket, reading, false},
                                          {&stop_, true, false}};
        pollSockets(entries, IDLE_MILLISECONDS);
        return entries[0].ready && !entries[1].ready;
    }

    Connection& connection_;
    const SocketHandle& stop_;
    uint16_t localPort_;
    mutable bool failed_ = false;
};

// Returns Close when the stream failed or nothing was answered. It returns Drain when the answer
// ended the connection, the client closed, or the request limit was reached, and NextRequest
// otherwise.
AfterRequest serveRequest(ServerState& state, Connection& connection, const SocketHandle& stop) {
    ConnectionStream stream(connection, stop, state.port);
    // Reset on each request, because the worker thread serves requests of many connections in
    // turn.
    answerEndsConnection = false;
    bool clientClosed = false;
    // Incremented before the comparison, so the 1000th request on a connection is the last one.
    const bool last = ++connection.requestsServed >= REQUESTS_PER_CONNECTION;
    const bool answered = state.router.serveOne(stream, last, clientClosed);
    if (!answered || stream.failed()) return AfterRequest::Close;
    if (answerEndsConnection || clientClosed || last) return AfterRequest::Drain;
    return AfterRequest::NextRequest;
}

// Base64url with no padding. One byte 0xFF gives '_' from its top six bits, then the last two bits
// shifted up give index 48, 'w': "_w". Only the low bits of bits are read, so its overflow does no
// harm.
std::string base64UrlOf(const uint8_t* data, size_t size) {
    static constexpr char DIGITS[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    uint32_t bits = 0;
    int held = 0;
    for (size_t i = 0; i < size; ++i) {
        bits = (bits << 8) | data[i];
        held += 8;
        while (held >= 6) {
            held -= 6;
            out += DIGITS[(bits >> held) & 0x3F];
        }
    }
    if (held > 0) out += DIGITS[(bits << (6 - held)) & 0x3F];
    return out;
}

// Draws fresh random bytes on each call, so each server gets its own token.
std::string newToken() {
    std::array<uint8_t, TOKEN_BYTES> bytes{};
    fillRandom(bytes.data(), bytes.size());
    return base64UrlOf(bytes.data(), bytes.size());
}

}  // namespace

EditServer::EditServer() = default;
EditServer::EditServer(EditServer&&) noexcept = default;
// A moved-from server has no state and stops nothing.
EditServer::~EditServer() {
    if (state) stopServing(*this);
}

// On a listen failure it returns false with the reason and leaves server untouched. Otherwise
// server receives a ready gate that has not started; startServing starts it.
bool openEditServer(Castle& castle, const ServerSettings& settings, EditServer& server,
                    std::string& reason) {
    auto state = std::make_unique<ServerState>(castle);
    state->appFolders = settings.appFolders;
    state->webFolder = settings.webFolder;
    state->token = newToken();
    SocketHandle listener;
    if (!listenOnLoopback(settings.port, listener, state->port, reason)) return false;
    const std::string port = std::to_string(state->port);
    // Both spellings of the loopback host are accepted, each with the port that was actually
    // bound.
    state->hosts = {std::string(LOOPBACK) + ":" + port, "localhost:" + port};
    if (state->port == HTTP_PORT) {
        // Browsers leave the default port out of the Host header.
        state->hosts.push_back(LOOPBACK);
        state->hosts.push_back("localhost");
    }
    for (const std::string& host : state->hosts)
        state->origins.push_back("http://" + host);
    setUpRouter(*state);
    // The raw pointer stays valid after the state is moved into the server, because the object
    // stays on the heap.
    ServerState* serving = state.get();
    state->gate = std::make_unique<ConnectionGate>(
        std::move(listener), connectionLimitFor(openFileLimit()), WORKER_THREADS,
        [serving](Connection& connection, const SocketHandle& stop) {
            return serveRequest(*serving, connection, stop);
        });
    server.state = std::move(state);
    return true;
}

std::string editorAddress(const EditServer& server) {
    return "http://" + std::string(LOOPBACK) + ":" + std::to_string(server.state->port) + "/" +
           server.state->token + "/";
}

// Needs a server that openEditServer filled.
void startServing(EditServer& server) {
    startGate(*server.state->gate);
}

// Also run by the destructor whenever state is set.
void stopServing(EditServer& server) {
    if (server.state->gate) stopGate(*server.state->gate);
}

}  // namespace drusk::editserver
