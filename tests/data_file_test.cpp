#include "textin/data_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "temp_dir.h"
#include "textin/field_reader.h"
#include "textin/program.h"

namespace drusk {
namespace {

using testing::TempDir;

// How each opener must answer for one kind of file.
struct Kind {
    const char* name;
    std::function<std::string(const TempDir&)> make;  // the path to open
    bool regular;
};

std::string makeFifo(const TempDir& dir, const std::string& name) {
    std::string path = dir.path() + "/" + name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    return path;
}

std::string makeLink(const TempDir& dir, const std::string& target) {
    std::string path = dir.path() + "/link";
    std::filesystem::create_symlink(target, path);
    return path;
}

std::string makeSocket(const TempDir& dir) {
    std::string path = dir.path() + "/socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the name stays in the directory
    return path;
}

const Kind kinds[] = {
    {"regular file", [](const TempDir& d) { return d.write("f", "1,2,3\n"); }, true},
    {"empty regular file", [](const TempDir& d) { return d.write("f", ""); }, true},
    {"link to a regular file", [](const TempDir& d) { return makeLink(d, d.write("f", "x")); },
     true},
    {"missing", [](const TempDir& d) { return d.path() + "/missing"; }, false},
    {"directory", [](const TempDir& d) { return d.path(); }, false},
    {"FIFO without a writer", [](const TempDir& d) { return makeFifo(d, "fifo"); }, false},
    {"link to a FIFO", [](const TempDir& d) { return makeLink(d, makeFifo(d, "fifo")); }, false},
    {"link to /dev/zero", [](const TempDir& d) { return makeLink(d, "/dev/zero"); }, false},
    {"/dev/null", [](const TempDir&) { return std::string("/dev/null"); }, false},
    {"socket", [](const TempDir& d) { return makeSocket(d); }, false},
    {"name with a NUL byte",
     [](const TempDir& d) { return d.write("f", "x") + std::string(1, '\0') + "more"; }, false},
};

// Runs the check in a child that an alarm ends: an open that waits for a
// writer, or a read that never ends, fails the test instead of hanging it.
void expectWithin5Seconds(const std::function<bool()>& check) {
    EXPECT_EXIT(
        {
            ::alarm(5);
            // exit(), not _Exit(): the child's own scratch directories go.
            std::exit(check() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(OpenDataFile, OpensRegularFilesOnlyAndNeverWaits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        std::string path = kind.make(dir);
        expectWithin5Seconds([&] {
            int fd = openDataFile(path);
            if (!kind.regular) return fd == noDataFile;
            // Handed over for plain blocking reads, and not to programs the
            // game might start.
            bool ok = fd >= 0 && (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0 &&
                      (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
            ::close(fd);
            return ok;
        });
        expectWithin5Seconds([&] { return fileExists(path) == kind.regular; });
        expectWithin5Seconds([&] {
            FieldReader reader;
            int result = open(reader, path);
            bool ok = result == (kind.regular ? 0 : 2);
            // Every file that opens ends: read it all.
            while (ok && !atEndOfFile(reader))
                readRestOfLine(reader);
            close(reader);
            return ok;
        });
    }
}

}  // namespace
}  // namespace drusk
