// The POSIX form of the program's own path and its standard output (the
// browser build's too).
#include "textin/program.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "textin/program_platform.h"

namespace drusk {

const char ownPathSource[] = "/proc/self/exe";

long long writeSomeBytes(int fd, const char* data, size_t size) {
    return ::write(fd, data, size);
}

// The link's target can be of any length, so grow until it fits. False with
// errno set when the system cannot tell it, as when the path is longer than
// it allows.
bool programPath(std::string& path) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = ::readlink(ownPathSource, buffer.data(), buffer.size());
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

size_t lastPathSeparator(const std::string& path) {
    return path.rfind('/');
}

bool showWithoutStandardOutput(const std::string&, const std::string&) {
    return false;
}

void writeStandardStreamsAsBytes() {}

ConsoleWrite writeToConsole(std::FILE*, const std::string&) {
    return ConsoleWrite::NotConsole;
}

}  // namespace drusk
