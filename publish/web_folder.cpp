/*
 * Writes the page, icons, app manifest and service worker into a folder that already holds the
 * castle's manifest. writeWebFolder reads both templates, writes the page with the title, copies
 * the icons and writes the app manifest. Then keptFiles lists the page's files and those the
 * castle manifest names, publishVersion hashes them, and workerFromTemplate fills the worker,
 * which is written last. So the worker lists files that were all written before it, and its
 * version follows their names and bytes.
 */
#include "publish/web_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "formats/write_file.h"
#include "publish/publish_files.h"
#include "formats/sha256.h"

namespace drusk::publish {

namespace {

// The version and files marks include their quotes, so the template reads as script before it is
// filled, and a JSON value replaces each quoted mark whole.
constexpr char titleMark[] = "@TITLE@";
constexpr char versionMark[] = "\"@VERSION@\"";
constexpr char filesMark[] = "\"@FILES@\"";
// The page is black around the picture; so is the splash and the bar.
constexpr char background[] = "#000000";
// The version is the first 20 hex digits of the SHA-256, which is 80 bits.
constexpr size_t versionDigits = 20;
// What phones' home screens ask for: 192 and 512 pixels (Android); an
// iPhone's reads its 180 from the page's apple-touch-icon link.
constexpr int appIconSizes[] = {192, 512};
constexpr uint32_t firstNonAscii = 0x80;
constexpr uint32_t firstSupplementary = 0x10000;
constexpr uint32_t highSurrogateBase = 0xd800;
constexpr uint32_t lowSurrogateBase = 0xdc00;

std::string iconName(int size, bool maskable) {
    return std::string(maskable ? "icon-maskable-" : "icon-") + std::to_string(size) + ".png";
}

bool copyFile(const std::string& from, const std::string& to, std::string& why) {
    std::string bytes;
    std::string reason;
    if (!readWholeFile(from, bytes, reason)) {
        why = "the web assets lack " + from + ": " + reason;
        return false;
    }
    if (writeWholeFile(to, bytes) != 0) {
        why = "cannot write " + to + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool writeText(const std::string& path, const std::string& text, std::string& why) {
    if (writeWholeFile(path, text) == 0) return true;
    why = "cannot write " + path + ": " + std::strerror(errno);
    return false;
}

void appendUnicodeEscape(std::string& out, uint32_t unit) {
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(unit >> shift) & 0xf];
}

// The code point of the UTF-8 sequence at `at`, moving past it; a byte
// that starts no valid sequence stands for itself.
uint32_t nextCodePoint(std::string_view text, size_t& at) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    // The lead byte gives the length: below 0xc0 one byte (ASCII or a stray continuation byte), up
    // to 0xdf two, up to 0xef three, and four above that.
    size_t length = lead < 0xc0 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    // ASCII, or a sequence that would run past the end, gives the lead alone and moves one byte
    // forward.
    if (lead < firstNonAscii || at + length > text.size()) {
        ++at;
        return lead;
    }
    // 0x7f >> length keeps the lead's payload bits: for c3 a9, length 2 keeps c3 & 1f = 03, then
    // 03 << 6 | 29 = e9.
    uint32_t code = lead & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        // A byte that is no continuation gives the lead alone, so decoding resumes right after the
        // lead.
        if ((byte(at + i) & 0xc0) != 0x80) {
            ++at;
            return lead;
        }
        code = code << 6 | (byte(at + i) & 0x3f);
    }
    at += length;
    return code;
}

}  // namespace

const std::vector<std::string>& appIconFiles() {
    // Built once: for each size, the plain name and then the maskable one, four names in all.
    static const std::vector<std::string> files = [] {
        std::vector<std::string> names;
        for (int size : appIconSizes) {
            names.push_back(iconName(size, false));
            names.push_back(iconName(size, true));
        }
        return names;
    }();
    return files;
}

// The five characters that could end element text, or a quoted attribute of either kind, are
// replaced with entities.
std::string htmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#x27;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string pageFromTemplate(std::string_view pageTemplate, std::string_view title) {
    std::string escaped = htmlEscaped(title);
    std::string page;
    size_t from = 0;
    // The search resumes in the template after each mark, so a title that itself holds "@TITLE@"
    // is put in once and not replaced again; with no mark, the page is the template.
    for (size_t at = pageTemplate.find(titleMark); at != std::string_view::npos;
         at = pageTemplate.find(titleMark, from)) {
        page.append(pageTemplate.substr(from, at - from));
        page += escaped;
        from = at + std::strlen(titleMark);
    }
    page.append(pageTemplate.substr(from));
    return page;
}

std::string appManifest(std::string_view title) {
    using Json = nlohmann::ordered_json;
    // Four icons: 192 any, 192 maskable, 512 any, 512 maskable.
    Json icons = Json::array();
    for (int size : appIconSizes) {
        std::string sizes = std::to_string(size) + "x" + std::to_string(size);
        for (bool maskable : {false, true}) {
            icons.push_back({{"src", iconName(size, maskable)},
                             {"sizes", sizes},
                             {"type", "image/png"},
                             {"purpose", maskable ? "maskable" : "any"}});
        }
    }
    // Relative addresses, read against the manifest's own: the folder can
    // be hosted under any path. The orientation is the player's to choose.
    Json manifest = {{"name", title},
                     {"short_name", title},
                     {"start_url", pageFile},
                     {"scope", "./"},
                     {"display", "fullscreen"},
                     {"background_color", background},
                     {"theme_color", background},
                     {"icons", std::move(icons)}};
    // Indented by one space, with non-ASCII kept as UTF-8; invalid UTF-8 in the title becomes
    // U+FFFD instead of throwing.
    return manifest.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string asciiJsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        uint32_t code = nextCodePoint(text, at);
        switch (code) {
            case '"':
                out += "\\\"";
                // continue moves on to the next code point, past the general cases below.
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            default:
                break;
        }
        if (code >= 0x20 && code < firstNonAscii) {
            out += static_cast<char>(code);
        } else if (code < firstSupplementary) {
            appendUnicodeEscape(out, code);
        } else {
            code -= firstSupplementary;
            appendUnicodeEscape(out, highSurrogateBase + (code >> 10));
            appendUnicodeEscape(out, lowSurrogateBase + (code & 0x3ff));
        }
    }
    return out + "\"";
}

bool workerFromTemplate(std::string_view workerTemplate, std::string_view version,
                        const std::vector<std::string>& files, std::string& worker,
                        std::string& why) {
    size_t versionAt = workerTemplate.find(versionMark);
    size_t filesAt = workerTemplate.find(filesMark);
    // Only the first of each mark is filled.
    if (versionAt == std::string_view::npos || filesAt == std::string_view::npos) {
        why = "the worker's template has no place for the version or the files";
        return false;
    }
    std::string list = "[";
    for (size_t i = 0; i < files.size(); ++i)
        list += (i ? ", " : "") + asciiJsonString(files[i]);
    list += "]";
    worker = std::string(workerTemplate);
    // Each mark is found again in the copy, since the version's length moves everything after it.
    worker.replace(worker.find(versionMark), std::strlen(versionMark), asciiJsonString(version));
    worker.replace(worker.find(filesMark), std::strlen(filesMark), list);
    return true;
}

bool publishVersion(const std::string& outDir, const std::vector<std::string>& files,
                    std::string& version, std::string& why) {
    Sha256 hash = sha256Start();
    for (const std::string& name : files) {
        std::string bytes;
        std::string reason;
        if (!readWholeFile(outDir + "/" + name, bytes, reason)) {
            why = "the folder lacks " + name + ": " + reason;
            return false;
        }
        // The hash takes the name, a NUL, the decimal size and a NUL, then the bytes: the size
        // fixes where each file ends, so moving bytes from one file to the next, or renaming a
        // file, changes the hash.
        std::string head = name;
        head += '\0';
        head += std::to_string(bytes.size());
        head += '\0';
        sha256Add(hash, head);
        sha256Add(hash, bytes);
    }
    version = hexDigits(sha256Finish(hash)).substr(0, versionDigits);
    return true;
}

bool keptFiles(const std::string& outDir, std::vector<std::string>& files, std::string& why) {
    std::string text;
    std::string reason;
    if (!readWholeFile(outDir + "/" + castleManifestFile, text, reason)) {
        why = std::string("the folder lacks ") + castleManifestFile + ": " + reason;
        return false;
    }
    // Parsed without exceptions, so bad JSON comes back discarded.
    nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
    if (manifest.is_discarded() || !manifest.contains("files") || !manifest.contains("program")) {
        why = std::string(castleManifestFile) + " lists no castle";
        return false;
    }
    // The page's own files and the app icons come first, then every string href in the castle
    // manifest's program and files lists; an item without one is skipped.
    files = {pageFile, faviconFile, appManifestFile, touchIconFile, castleManifestFile};
    files.insert(files.end(), appIconFiles().begin(), appIconFiles().end());
    for (const char* list : {"program", "files"}) {
        for (const nlohmann::json& item : manifest[list]) {
            if (item.contains("href") && item["href"].is_string()) files.push_back(item["href"]);
        }
    }
    // Sorted with repeats dropped, so neither the list nor the version depends on the manifest's
    // order.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return true;
}

bool writeWebFolder(const std::string& gameAssets, const std::string& outDir,
                    const std::string& title, std::string& why) {
    std::string pageTemplate;
    std::string workerTemplate;
    std::string reason;
    for (auto [name, text] : {std::pair{pageTemplateFile, &pageTemplate},
                              std::pair{workerTemplateFile, &workerTemplate}}) {
        if (!readWholeFile(gameAssets + "/" + name, *text, reason)) {
            why = "the web assets lack " + gameAssets + "/" + name + ": " + reason;
            return false;
        }
    }
    if (!writeText(outDir + "/" + pageFile, pageFromTemplate(pageTemplate, title), why)) {
        return false;
    }
    std::vector<std::string> icons = appIconFiles();
    icons.push_back(faviconFile);
    icons.push_back(touchIconFile);
    for (const std::string& icon : icons) {
        if (!copyFile(gameAssets + "/" + icon, outDir + "/" + icon, why)) return false;
    }
    if (!writeText(outDir + "/" + appManifestFile, appManifest(title), why)) return false;
    std::vector<std::string> files;
    std::string version;
    std::string worker;
    // Stops at the first step that fails, with `why` set by that step; the worker is written only
    // once the version is known.
    return keptFiles(outDir, files, why) && publishVersion(outDir, files, version, why) &&
           workerFromTemplate(workerTemplate, version, files, worker, why) &&
           writeText(outDir + "/" + workerFile, worker, why);
}

}  // namespace drusk::publish
