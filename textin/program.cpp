#include "textin/program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "textin/data_file.h"
#include "textin/stop_request.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace drusk {

namespace {

CleanupAction cleanupActions[maxCleanupActions];
int cleanupCount = 0;
ConsoleSink consoleSink = nullptr;

void writeAll(int fd, const char* data, size_t size) {
#ifdef _WIN32
    // The C runtime's text mode would write "\r\n" as CR CR LF; the lines
    // carry their own line ends.
    _setmode(fd, _O_BINARY);
    using ssize_t = int;
    constexpr size_t writeLimit = 1u << 30;
#endif
    while (size > 0) {
#ifdef _WIN32
        ssize_t n =
            ::_write(fd, data, static_cast<unsigned>(size < writeLimit ? size : writeLimit));
#else
        ssize_t n = ::write(fd, data, size);
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // no usable standard output: nothing to report
        data += n;
        size -= static_cast<size_t>(n);
    }
}

#ifdef _WIN32

constexpr const char* ownPathLink = "GetModuleFileNameW";

// The path can be of any length (a long-path aware program may sit deeper
// than MAX_PATH), so grow until it fits.
bool executablePath(std::string& path) {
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

#else

constexpr const char* ownPathLink = "/proc/self/exe";

// The link's target can be of any length, so grow until it fits. False with
// errno set when the system cannot tell it, as when the path is longer than
// it allows.
bool executablePath(std::string& path) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = ::readlink(ownPathLink, buffer.data(), buffer.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) < buffer.size()) {
            path.assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        if (buffer.size() >= (1u << 20)) {
            errno = ENAMETOOLONG;
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

#endif

#ifdef _WIN32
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
    if (executablePath(title)) {
        size_t slash = title.find_last_of("/\\");
        std::wstring name = wideFromUtf8(title.substr(slash == std::string::npos ? 0 : slash + 1));
        if (!name.empty()) caption = name;
    }
    MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}
#endif

// Without its own path the program cannot tell where its data lies; an empty
// root would read the files at the root of the file system instead.
[[noreturn]] void ownPathUnknown(int error) {
    std::string message = std::string("drusk: cannot read the program's own path (") + ownPathLink +
                          ": " + std::strerror(error) + ")\n";
    writeAll(STDERR_FILENO, message.data(), message.size());
    endProgram(exitFatal);
}

}  // namespace

bool programPath(std::string& path) {
    return executablePath(path);
}

std::string assetRoot() {
    std::string path;
    if (!executablePath(path)) ownPathUnknown(errno);
#ifdef _WIN32
    // Windows takes "/" as well, and the game's own paths are joined with it.
    size_t slash = path.find_last_of("/\\");
#else
    size_t slash = path.rfind('/');
#endif
    if (slash == std::string::npos) return {};
    return path.substr(0, slash);
}

bool fileExists(const std::string& path, int* openError) {
    int fd = openDataFile(path, openError);
    if (fd == noDataFile) return false;
    ::close(fd);
    return true;
}

void printLine(const std::string& message) {
    if (consoleSink) {
        consoleSink(message);
        return;
    }
#ifdef _WIN32
    if (standardOutputMissing()) {
        showMessageBox(message);
        return;
    }
#endif
    std::string line = message + "\r\n";
    std::fflush(stdout);
    writeAll(STDOUT_FILENO, line.data(), line.size());
}

void writeErrorLine(const std::string& line) {
    std::string whole = line + "\n";
    writeAll(STDERR_FILENO, whole.data(), whole.size());
}

void setConsoleSink(ConsoleSink sink) {
    consoleSink = sink;
}

StatusCode addCleanupAction(CleanupAction action) {
    if (cleanupCount >= maxCleanupActions) return NotAllowed;
    cleanupActions[cleanupCount++] = action;
    return Ok;
}

void endProgram(int status) {
    // A clean-up action held up by a display that no longer answers must
    // not keep the program from ending.
    boundShutDown(status);
    // Actions may register or end nothing further; take each off the table
    // before running it so a nested endProgram cannot run it twice.
    while (cleanupCount > 0) {
        CleanupAction action = cleanupActions[--cleanupCount];
        action();
    }
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace drusk
