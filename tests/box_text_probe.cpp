// The words of a message box, for the Wine stage (tests/windows_test.sh):
// Wine keeps a box's controls off the X server, so the stage asks Windows
// itself. Waits for the box titled TITLE (a dialog of the system's), prints
// the text of each of its labels in UTF-8, one after the other with an LF
// after each, and answers the box with OK. Status 1 when no box came.
//
// Usage: box_text_probe TITLE
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The class Windows gives its dialogs, message boxes among them.
constexpr wchar_t dialogClass[] = L"#32770";
// Looked for every tenth of a second, for up to 30 s on a loaded machine.
constexpr int lookPeriodMs = 100;
constexpr int looks = 300;

std::wstring wideFromUtf8(const std::string& text) {
    int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string utf8FromWide(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

std::wstring windowText(HWND window) {
    std::vector<wchar_t> text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1);
    int got = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    return std::wstring(text.data(), static_cast<size_t>(got > 0 ? got : 0));
}

BOOL CALLBACK collectLabel(HWND child, LPARAM labels) {
    wchar_t className[16] = {};
    GetClassNameW(child, className, 16);
    std::wstring text = windowText(child);
    if (lstrcmpiW(className, L"Static") == 0 && !text.empty())
        reinterpret_cast<std::vector<std::wstring>*>(labels)->push_back(text);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: box_text_probe TITLE\n", stderr);
        return 2;
    }
    std::wstring title = wideFromUtf8(argv[1]);
    HWND box = nullptr;
    for (int look = 0; look < looks && !box; ++look) {
        box = FindWindowW(dialogClass, title.c_str());
        if (!box) Sleep(lookPeriodMs);
    }
    if (!box) {
        std::fprintf(stderr, "box_text_probe: no box titled \"%s\"\n", argv[1]);
        return 1;
    }
    // The labels' line ends are theirs, not text mode's.
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::wstring> labels;
    EnumChildWindows(box, collectLabel, reinterpret_cast<LPARAM>(&labels));
    for (const std::wstring& label : labels) {
        std::string line = utf8FromWide(label) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
}
