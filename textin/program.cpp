#include "textin/program.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "textin/data_file.h"
#include "textin/program_platform.h"
#include "textin/stop_request.h"

namespace drusk {

namespace {

CleanupAction cleanupActions[maxCleanupActions];
int cleanupCount = 0;
// Set before the clean-up actions run, read by them (on the same thread) and
// by the threads they stop.
std::atomic<bool> ending{false};
ConsoleSink consoleSink = nullptr;

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        long long n = writeSomeBytes(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // no usable standard output: nothing to report
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Without its own path the program cannot tell where its data lies; an empty
// root would read the files at the root of the file system instead.
[[noreturn]] void ownPathUnknown(int error) {
    std::string message = std::string("drusk: cannot read the program's own path (") +
                          ownPathSource + ": " + std::strerror(error) + ")\n";
    writeAll(STDERR_FILENO, message.data(), message.size());
    endProgram(exitFatal);
}

}  // namespace

std::string assetRoot() {
    std::string path;
    if (!programPath(path)) ownPathUnknown(errno);
    size_t slash = lastPathSeparator(path);
    if (slash == std::string::npos) return {};
    return path.substr(0, slash);
}

bool fileExists(const std::string& path, int* openError) {
    int fd = openDataFile(path, openError);
    if (fd == noDataFile) return false;
    ::close(fd);
    return true;
}

void printLine(const std::string& message, const std::string& details) {
    if (consoleSink) {
        consoleSink(message);
        return;
    }
    if (showWithoutStandardOutput(message, details)) return;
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

bool programEnding() {
    return ending.load();
}

void endProgram(int status) {
    ending = true;
    // A clean-up action held up by a display that no longer answers must
    // not keep the program from ending.
    boundShutDown(status);
    // Actions may register or end nothing further; take each off the table
    // before running it so a nested endProgram cannot run it twice.
    while (cleanupCount > 0) {
        CleanupAction action = cleanupActions[--cleanupCount];
        action();
    }
    // The program's own streams only: a stream another thread is held up
    // reading (the speech service's client, on a service that never
    // answers) stays locked, and flushing every stream would wait on it.
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

}  // namespace drusk
