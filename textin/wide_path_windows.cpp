#include "textin/wide_path_windows.h"

#include <windows.h>

namespace drusk {

std::wstring wideFromUtf8(const std::string& text) {
    if (text.empty()) return {};
    int size = static_cast<int>(text.size());
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

std::string utf8FromWide(const std::wstring& text) {
    if (text.empty()) return {};
    int size = static_cast<int>(text.size());
    int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0,
                                     nullptr, nullptr);
    if (length <= 0) return {};
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, narrow.data(), length,
                        nullptr, nullptr);
    return narrow;
}

// A path as the wide file calls take it. One of MAX_PATH characters or
// more is opened through its "\\?\" form, which has no length limit even
// where the system's long-path setting is off; that form takes neither "/"
// nor relative paths, so the separators become "\" and a path that is not
// absolute is left for the system to refuse, never cut.
std::wstring systemPathOf(std::wstring path) {
    if (path.size() < MAX_PATH) return path;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    bool drive = path.size() > 2 && path[1] == L':' && path[2] == L'\\';
    bool share = path.rfind(L"\\\\", 0) == 0 && path.rfind(L"\\\\?\\", 0) != 0 &&
                 path.rfind(L"\\\\.\\", 0) != 0;
    if (drive) return L"\\\\?\\" + path;
    if (share) return L"\\\\?\\UNC\\" + path.substr(2);
    return path;
}

}  // namespace drusk
