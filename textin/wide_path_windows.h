// The game's paths are UTF-8 byte strings; Windows' file calls take UTF-16.
// For the Windows forms of the platform calls (the *_windows.cpp files)
// alone.
#pragma once

#include <string>

namespace drusk {

// Empty when the text is not valid UTF-8 (or UTF-16), so that no other file
// is opened in its place.
std::wstring wideFromUtf8(const std::string& text);
std::string utf8FromWide(const std::wstring& text);
// The path as the wide file calls are given it: one of MAX_PATH characters
// or more in its "\\?\" form, which has no length limit.
std::wstring systemPathOf(std::wstring path);

}  // namespace drusk
