// A castle's web folder as one file: the zip that game-hosting sites take
// as an HTML game, and the single HTML file that plays opened from a disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace drusk::publish {

// The files of the folder by their paths in it ("castle/img/..."), as a
// walk gives them: each folder's files in name order, then its folders.
bool folderFiles(const std::string& folder, std::vector<std::string>& files, std::string& why);

// The folder as a zip, index.html at its top. The files are stored as they
// are (the packed ones would not get smaller) with a fixed date, so the
// same folder gives the same zip. Written beside `zipPath` first and put
// in its place whole; false with `why` set when it cannot be.
bool writeZip(const std::string& folder, const std::string& zipPath, std::string& why);

// The bytes as base64.
std::string base64(std::string_view bytes);

// The page of a single file: `page` carrying `files` (path in the folder,
// bytes) in itself, its favicon as a data address, and no links to the
// app's files (a page from a disk has no worker and installs as no app).
// False with `why` set when the page does not start as expected.
bool singleFilePage(std::string_view page,
                    const std::vector<std::pair<std::string, std::string>>& files,
                    std::string_view favicon, std::string& out, std::string& why);

// One HTML file holding the program and every file of the castle, which
// plays offline opened from a disk; written beside `htmlPath` first.
bool writeSingleFile(const std::string& folder, const std::string& htmlPath, std::string& why);

}  // namespace drusk::publish
