/*
 * Packs a published folder in two ways. folderFiles lists the folder's files as relative paths in
 * a fixed order. writeZip stores each of those files uncompressed in a zip, with a fixed date and
 * mode. writeSingleFile encodes the files the page fetches in base64, inside a script placed in
 * the page itself. Both write to the target name plus ".part", and only on success call
 * replaceFile to move that file to the target name.
 */
#include "publish/bundles.h"

#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>

#include "formats/write_file.h"
#include "publish/publish_files.h"
#include "publish/web_folder.h"

namespace drusk::publish {

namespace {

// Outputs are built under their name with this suffix, and isFetched keeps such files out of a
// page.
constexpr char partSuffix[] = ".part";
// Stored, not deflated: the castle's packed files would not get smaller.
constexpr int storedMethod = 0;
constexpr int storedLevel = 0;
// The earliest date a zip can hold, 1 January 1980: the same folder gives
// the same zip.
constexpr unsigned zipYear = 1980;
constexpr unsigned zipDay = 1;
// Made on Unix (its mode bits in the external attributes) by a zip of
// version 2.0.
constexpr unsigned long zipMadeBy = (3 << 8) | 20;
constexpr unsigned long plainFileMode = 0644;
constexpr unsigned zipModeShift = 16;
// General purpose flag 11: the name is UTF-8.
constexpr unsigned long zipUtf8Name = 1 << 11;
// Files of this size and larger are written with zip64 records.
constexpr uint64_t zip64Threshold = 0xffffffffu;
// zipWriteInFileInZip takes a 32-bit count.
constexpr size_t zipWritePiece = size_t{1} << 24;

struct ZipCloser {
    // Closes a zip still open when writeZip returns early on an error.
    void operator()(void* zip) const { zipClose(zip, nullptr); }
};

bool walk(const std::string& root, const std::string& relative, std::vector<std::string>& files,
          std::string& why) {
    std::vector<FolderEntry> entries;
    if (!listFolder(relative.empty() ? root : root + "/" + relative, entries, why)) return false;
    // Sorted by name, so the same folder gives the same list whatever order listFolder returns.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    std::string prefix = relative.empty() ? "" : relative + "/";
    // A folder's own files come before the files of its subfolders: "b.txt" is listed before
    // "a/x.txt".
    for (const FolderEntry& entry : entries) {
        if (entry.kind == EntryKind::File) files.push_back(prefix + entry.name);
    }
    for (const FolderEntry& entry : entries) {
        if (entry.kind == EntryKind::Folder && !walk(root, prefix + entry.name, files, why)) {
            return false;
        }
    }
    return true;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool addToZip(zipFile zip, const std::string& name, const std::string& bytes) {
    zip_fileinfo info{};
    info.tmz_date.tm_year = zipYear;
    info.tmz_date.tm_mday = zipDay;
    // The Unix mode goes in the upper 16 bits of the external attributes: 0644 << 16.
    info.external_fa = plainFileMode << zipModeShift;
    // Plain ASCII names leave the flag clear; any byte of 0x80 or above sets it.
    unsigned long flags = isAscii(name) ? 0 : zipUtf8Name;
    int zip64 = bytes.size() >= zip64Threshold ? 1 : 0;
    if (zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                storedMethod, storedLevel, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, zipMadeBy, flags,
                                zip64) != ZIP_OK) {
        return false;
    }
    // Written in 16 MiB pieces, so that each count fits the unsigned parameter.
    for (size_t at = 0; at < bytes.size(); at += zipWritePiece) {
        size_t piece = std::min(zipWritePiece, bytes.size() - at);
        if (zipWriteInFileInZip(zip, bytes.data() + at, static_cast<unsigned>(piece)) != ZIP_OK) {
            return false;
        }
    }
    return zipCloseFileInZip(zip) == ZIP_OK;
}

bool makeParentFolder(const std::string& path, std::string& why) {
    size_t slash = path.find_last_of("/\\");
    // A path with no folder part, or whose only slash is its first character, needs no folder
    // made.
    if (slash == std::string::npos || slash == 0 || makeFolders(path.substr(0, slash))) return true;
    why = "cannot make the folder " + path.substr(0, slash);
    return false;
}

// What the page fetches: the program beside it, the castle under castle/.
bool isFetched(const std::string& path) {
    // Matches a name that starts "drusk." and has no further slash, or any path under castle/. A
    // name ending in ".part" is left out either way.
    static const std::regex fetched("^(drusk\\.[^/]+|castle/.+)$");
    return std::regex_match(path, fetched) && !(path.size() >= std::strlen(partSuffix) &&
                                                path.compare(path.size() - std::strlen(partSuffix),
                                                             std::string::npos, partSuffix) == 0);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

bool folderFiles(const std::string& folder, std::vector<std::string>& files, std::string& why) {
    files.clear();
    return walk(folder, "", files, why);
}

bool writeZip(const std::string& folder, const std::string& zipPath, std::string& why) {
    std::vector<std::string> files;
    if (!folderFiles(folder, files, why) || !makeParentFolder(zipPath, why)) return false;
    std::string part = zipPath + partSuffix;
    {
        std::unique_ptr<void, ZipCloser> zip(zipOpen64(part.c_str(), APPEND_STATUS_CREATE));
        if (!zip) {
            why = "cannot write " + part + ": " + std::strerror(errno);
            return false;
        }
        for (const std::string& name : files) {
            std::string bytes;
            std::string reason;
            // Each file is read whole into memory before it is added.
            if (!readWholeFile(folder + "/" + name, bytes, reason)) {
                why = "cannot read " + folder + "/" + name + ": " + reason;
                return false;
            }
            if (!addToZip(zip.get(), name, bytes)) {
                why = "cannot write " + part;
                return false;
            }
        }
        // Released first so that the closer does not close the zip a second time, and so that the
        // result of this close can be checked.
        if (zipClose(zip.release(), nullptr) != ZIP_OK) {
            why = "cannot write " + part;
            return false;
        }
    }
    return replaceFile(part, zipPath, why);
}

std::string base64(std::string_view bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four digits for each started group of three bytes: 5 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += digits[(group >> shift) & 0x3f];
    }
    size_t left = bytes.size() - i;
    // One or two bytes left over are padded. "M" gives "TQ==": 0x4D placed in the top byte gives
    // the six-bit groups 19 and 16, followed by two pads.
    if (left > 0) {
        uint32_t group = at(i) << 16 | (left == 2 ? at(i + 1) << 8 : 0);
        out += digits[(group >> 18) & 0x3f];
        out += digits[(group >> 12) & 0x3f];
        out += left == 2 ? digits[(group >> 6) & 0x3f] : '=';
        out += '=';
    }
    return out;
}

bool singleFilePage(std::string_view page,
                    const std::vector<std::pair<std::string, std::string>>& files,
                    std::string_view favicon, std::string& out, std::string& why) {
    // Before the page's own script, which looks for the files when it
    // starts.
    static constexpr std::string_view scriptStart = "<script>\n\"use strict\";";
    out = std::string(page);
    if (!favicon.empty()) {
        // The icon goes into the page as a data URL; with no icon bytes the link is left as it is.
        replaceAll(out, "href=\"favicon.png\"",
                   "href=\"data:image/png;base64," + base64(favicon) + "\"");
    }
    static const std::regex appLink("<link rel=\"(manifest|apple-touch-icon)\"[^>]*>\\n?");
    // Links to the manifest and the touch icon are removed, together with their line end.
    out = std::regex_replace(out, appLink, "");
    size_t start = out.find(scriptStart);
    // The bundle goes in front of the first script that starts this way; a page without such a
    // script fails.
    if (start == std::string::npos) {
        why = "the page does not start as expected";
        return false;
    }
    // Base64 and JSON hold no "</script", which alone would end the
    // element.
    std::string script = "<script>window.druskBundle = {";
    for (size_t i = 0; i < files.size(); ++i) {
        // Each entry maps the file's path, as a JSON string, to the file's bytes in base64.
        script += (i ? "," : "") + asciiJsonString(files[i].first) + ":\"" +
                  base64(files[i].second) + "\"";
    }
    script += "};</script>\n";
    out.insert(start, script);
    return true;
}

bool writeSingleFile(const std::string& folder, const std::string& htmlPath, std::string& why) {
    std::vector<std::string> names;
    if (!folderFiles(folder, names, why) || !makeParentFolder(htmlPath, why)) return false;
    std::string page;
    std::string favicon;
    std::string reason;
    if (!readWholeFile(folder + "/" + pageFile, page, reason)) {
        why = "cannot read " + folder + "/" + pageFile + ": " + reason;
        return false;
    }
    // The result is not checked; an empty favicon leaves the page's favicon link as it is.
    readWholeFile(folder + "/" + faviconFile, favicon, reason);
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : names) {
        // Only the files the page fetches are bundled; the other files of the folder stay out.
        if (!isFetched(name)) continue;
        std::string bytes;
        if (!readWholeFile(folder + "/" + name, bytes, reason)) {
            why = "cannot read " + folder + "/" + name + ": " + reason;
            return false;
        }
        files.emplace_back(name, std::move(bytes));
    }
    std::string out;
    if (!singleFilePage(page, files, favicon, out, why)) return false;
    std::string part = htmlPath + partSuffix;
    // A nonzero result is taken as failure, and errno gives the reason.
    if (writeWholeFile(part, out) != 0) {
        why = "cannot write " + part + ": " + std::strerror(errno);
        return false;
    }
    return replaceFile(part, htmlPath, why);
}

}  // namespace drusk::publish
