// How the castle's file names travel between the page and the folder: the
// relative paths of request targets, the URLs and the names for people that
// the file list gives, and which paths the editor may write.
#pragma once

#include <string>
#include <vector>

namespace drusk::editserver {

// The names of a relative path as a request target gives it (each part
// percent-decoded on its own, so an encoded slash never separates), or
// false when it is not a plain path inside a folder: empty, absolute, with
// an empty, "." or ".." part, a backslash or a NUL byte. Names may be any
// other bytes, UTF-8 or not, as old zips give.
bool splitRelativePath(const std::string& target, std::vector<std::string>& parts);

// The path as the page must put it in a request: every byte outside
// unreserved ASCII percent-encoded, "/" kept.
std::string urlOfPath(const std::string& path);

// The name for people: the name itself when it is UTF-8; else each byte
// that is not part of valid UTF-8 written as \xE9, and `escaped` set.
std::string nameForPeople(const std::string& name, bool& escaped);

// game.txt, and img/NAME or sfx/NAME for a name that is not hidden: the
// only files the editor writes.
bool isWritablePath(const std::vector<std::string>& parts);

}  // namespace drusk::editserver
