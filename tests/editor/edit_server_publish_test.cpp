// The editor's Publish as the page asks for it: the castle's web folder, its
// zip and its single file beside the castle's folder, from the web assets
// the server was given, and only for a request of the editor's own page.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "castle_writer.h"
#include "editor/server/castle.h"
#include "editor/server/edit_server.h"
#include "temp_dir.h"
#include "web_assets_writer.h"

namespace drusk::editserver {
namespace {

namespace fs = std::filesystem;

// Status codes the publish route is expected to answer with: success, a refused page origin, and a
// method other than POST.
constexpr int httpOk = 200;
constexpr int httpForbidden = 403;
constexpr int httpMethodNotAllowed = 405;

// A server on a castle of two rooms, with stand-in web assets.
class PublishFromEditor : public ::testing::Test {
  protected:
    // The castle folder's name has a space in it, so the published names checked below ("my
    // castle-web", "my castle.html") must keep it. The app folder under the empty prefix is the
    // web assets' game subfolder. The castle is opened before the server because openEditServer
    // takes it, and any failure text arrives in reason.
    void SetUp() override {
        castlePath = scratch.path() + "/my castle";
        ASSERT_TRUE(testing::writeCastle(castlePath, testing::roomsCastleText(2)));
        ServerSettings settings;
        settings.webFolder = testing::writeWebAssets(scratch.path() + "/web");
        settings.appFolders = {{"", settings.webFolder + "/game"}};
        ASSERT_EQ(openCastle(castlePath, castle).status, CastleStatus::Ok);
        std::string reason;
        ASSERT_TRUE(openEditServer(castle, settings, server, reason)) << reason;
        startServing(server);
        // http://127.0.0.1:PORT/TOKEN/
        const std::string address = editorAddress(server);
        const size_t portStart = address.find(':', 5) + 1;
        const size_t pathStart = address.find('/', portStart);
        port = std::stoi(address.substr(portStart, pathStart - portStart));
        base = address.substr(pathStart);
        // An origin built from the same host and port is what the server should take as its own
        // editor page.
        origin = "http://127.0.0.1:" + std::to_string(port);
    }
    void TearDown() override { stopServing(server); }

    // Each call opens a fresh client on the parsed port and posts an empty text body under the
    // token path. The headers carry Origin or Sec-Fetch-Site, which decide whether the server
    // accepts the request.
    httplib::Result post(const std::string& path, const httplib::Headers& headers) {
        httplib::Client client("127.0.0.1", port);
        return client.Post((base + path).c_str(), headers, "", "text/plain");
    }

    testing::TempDir scratch;
    std::string castlePath;
    Castle castle;
    EditServer server;
    int port = 0;
    std::string base;
    std::string origin;
};

// fs::equivalent holds only for two existing paths that name the same file. Each check therefore
// also proves that the reported path was written, and written at the expected place beside the
// castle folder.
TEST_F(PublishFromEditor, WritesTheWebFolderZipAndSingleFileBesideTheCastle) {
    const httplib::Result answer = post("api/publish", {{"Origin", origin}});
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, httpOk) << answer->body;
    const nlohmann::json said = nlohmann::json::parse(answer->body);
    const fs::path beside = fs::path(scratch.path());
    EXPECT_TRUE(fs::equivalent(said.at("folder").get<std::string>(), beside / "my castle-web"));
    // The web folder must hold the page and the castle's manifest under castle/.
    EXPECT_TRUE(fs::is_regular_file(beside / "my castle-web" / "index.html"));
    EXPECT_TRUE(fs::is_regular_file(beside / "my castle-web" / "castle" / "manifest.json"));
    EXPECT_TRUE(fs::equivalent(said.at("zip").get<std::string>(), beside / "my castle-web.zip"));
    EXPECT_TRUE(
        fs::equivalent(said.at("singleFile").get<std::string>(), beside / "my castle.html"));
    // The castle's own folder holds only what it held.
    EXPECT_FALSE(fs::exists(fs::path(castlePath) / "my castle-web"));
}

// A foreign Origin and a cross-site Sec-Fetch-Site header without an Origin are each refused with
// 403. A GET is refused with 405. The last two checks show that none of the refused requests wrote
// any output.
TEST_F(PublishFromEditor, RefusesAnotherSitesPageAndAnyOtherMethod) {
    const httplib::Result foreign = post("api/publish", {{"Origin", "http://example.com"}});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, httpForbidden);
    const httplib::Result crossSite = post("api/publish", {{"Sec-Fetch-Site", "cross-site"}});
    ASSERT_TRUE(crossSite);
    EXPECT_EQ(crossSite->status, httpForbidden);
    httplib::Client client("127.0.0.1", port);
    // A plain GET with no headers, so only the method can be the cause of the refusal.
    const httplib::Result fetched = client.Get((base + "api/publish").c_str());
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->status, httpMethodNotAllowed);
    EXPECT_FALSE(fs::exists(fs::path(scratch.path()) / "my castle-web"));
    EXPECT_FALSE(fs::exists(fs::path(scratch.path()) / "my castle-web.zip"));
}

}  // namespace
}  // namespace drusk::editserver
