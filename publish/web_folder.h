// The rest of a castle's web folder beside its packed files: the page, the
// app a phone installs (its manifest and icons) and the worker that keeps
// every file for offline play, all from the prebuilt web assets' game
// folder (web/game, see web_assets.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace drusk::publish {

// The files of web/game the folder is made from.
inline constexpr char pageTemplateFile[] = "page-template.html";
inline constexpr char workerTemplateFile[] = "worker-template.js";
inline constexpr char pageFile[] = "index.html";
inline constexpr char workerFile[] = "worker.js";
inline constexpr char appManifestFile[] = "app.webmanifest";
inline constexpr char castleManifestFile[] = "castle/manifest.json";
inline constexpr char faviconFile[] = "favicon.png";
inline constexpr char touchIconFile[] = "apple-touch-icon.png";
// The icons a phone's home screen takes, copied as they are.
const std::vector<std::string>& appIconFiles();

// The text with &, <, >, " and ' written as HTML's character references.
std::string htmlEscaped(std::string_view text);

// The castle's page: the template with its title put in.
std::string pageFromTemplate(std::string_view pageTemplate, std::string_view title);

// app.webmanifest for the title, naming the icons.
std::string appManifest(std::string_view title);

// A JSON string as the worker's list holds it: only ASCII, everything
// else escaped.
std::string asciiJsonString(std::string_view text);

// The worker from its template, given the version and the files it keeps;
// false with `why` set when the template has no place for them.
bool workerFromTemplate(std::string_view workerTemplate, std::string_view version,
                        const std::vector<std::string>& files, std::string& worker,
                        std::string& why);

// The version of a publish: a hash of every kept file's name, size and
// bytes, read from the folder. False with `why` set when one cannot be
// read.
bool publishVersion(const std::string& outDir, const std::vector<std::string>& files,
                    std::string& version, std::string& why);

// Every file the worker keeps, sorted: the page, its icons, the program and
// the castle's files as castle/manifest.json lists them.
bool keptFiles(const std::string& outDir, std::vector<std::string>& files, std::string& why);

// Writes index.html, the favicon, the app's icons and manifest, then the
// worker (last: its version is a hash of the rest).
bool writeWebFolder(const std::string& gameAssets, const std::string& outDir,
                    const std::string& title, std::string& why);

}  // namespace drusk::publish
