// The Windows form of the program's own path and its standard output.
#include "textin/program.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "textin/program_platform.h"
#include "textin/wide_path_windows.h"

namespace drusk {

namespace {

// Older consoles refuse a single write of much more than 64 KiB.
constexpr size_t consoleWriteChunk = 8192;

// A program started from Explorer has no standard output: the player who
// double-clicked it sees the message in a box instead.
bool standardOutputMissing() {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output == nullptr || output == INVALID_HANDLE_VALUE;
}

void showMessageBox(const std::string& message) {
    std::wstring text = wideFromUtf8(message);
    std::string title;
    std::wstring caption = L"drusk";
    if (programPath(title)) {
        size_t slash = lastPathSeparator(title);
        std::wstring name = wideFromUtf8(title.substr(slash == std::string::npos ? 0 : slash + 1));
        if (!name.empty()) caption = name;
    }
    MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace

const char ownPathSource[] = "GetModuleFileNameW";

long long writeSomeBytes(int fd, const char* data, size_t size) {
    // The C runtime's text mode would write "\r\n" as CR CR LF; the lines
    // carry their own line ends.
    _setmode(fd, _O_BINARY);
    constexpr size_t writeLimit = 1u << 30;
    return ::_write(fd, data, static_cast<unsigned>(size < writeLimit ? size : writeLimit));
}

// The path can be of any length (a long-path aware program may sit deeper
// than MAX_PATH), so grow until it fits.
bool programPath(std::string& path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            errno = ENOENT;
            return false;
        }
        if (n < buffer.size()) {
            path = utf8FromWide(std::wstring(buffer.data(), n));
            if (path.empty()) errno = EILSEQ;
            return !path.empty();
        }
        if (buffer.size() >= 32768) {
            errno = ENAMETOOLONG;
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Windows takes "/" as well, and the game's own paths are joined with it.
size_t lastPathSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

bool showWithoutStandardOutput(const std::string& message, const std::string& details) {
    if (!standardOutputMissing()) return false;
    // The message stays the line the console would show, first and whole.
    showMessageBox(details.empty() ? message : message + "\n\n" + details);
    return true;
}

ConsoleWrite writeToConsole(std::FILE* stream, const std::string& text) {
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode))
        return ConsoleWrite::NotConsole;
    std::wstring wide = wideFromUtf8(text);
    if (wide.empty() && !text.empty()) return ConsoleWrite::NotConsole;
    // What the stream holds goes first, in its order.
    std::fflush(stream);
    size_t at = 0;
    while (at < wide.size()) {
        size_t chunk = std::min(wide.size() - at, consoleWriteChunk);
        // A character in two halves (a surrogate pair) is written whole.
        if (at + chunk < wide.size() && IS_HIGH_SURROGATE(wide[at + chunk - 1])) --chunk;
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(chunk), &written,
                           nullptr) ||
            written == 0)
            return ConsoleWrite::Failed;
        at += written;
    }
    return ConsoleWrite::Written;
}

void writeStandardStreamsAsBytes() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace drusk
