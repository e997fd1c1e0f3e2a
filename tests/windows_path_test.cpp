// The Windows form of data file paths: long ones opened through "\\?\",
// short ones as given, none cut.
#include <gtest/gtest.h>
#include <io.h>

#include <string>

#include "temp_dir.h"
#include "textin/data_file.h"
#include "textin/wide_path_windows.h"

namespace drusk {
namespace {

TEST(WindowsPath, LongPathsTakeTheirUnlimitedForm) {
    // Three hundred characters puts every path built on it at or past MAX_PATH, so every case but
    // the first goes through systemPathOf's rewriting.
    const std::wstring deep(300, L'd');
    struct Case {
        const char* name;
        std::wstring given;
        std::wstring expected;
    };
    const Case cases[] = {
        {"short, as given", L"C:/castle/game.txt", L"C:/castle/game.txt"},
        {"on a drive", L"C:/" + deep + L"/game.txt", L"\\\\?\\C:\\" + deep + L"\\game.txt"},
        {"on a share", L"\\\\server\\share/" + deep, L"\\\\?\\UNC\\server\\share\\" + deep},
        {"already unlimited", L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep},
        {"a device's", L"\\\\.\\pipe\\" + deep, L"\\\\.\\pipe\\" + deep},
        {"relative, left to the system", deep + L"/game.txt", deep + L"\\game.txt"},
    };
    // The trace names the case that fails, as one loop checks them all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(systemPathOf(c.given), c.expected);
    }
}

TEST(WindowsPath, AFileDeeperThanMaxPathOpensWhole) {
    testing::TempDir dir;
    std::string folders;
    // Five folders of 60 letters and a slash each make 305 characters before game.txt, past
    // MAX_PATH whatever the temporary folder adds.
    for (int level = 0; level < 5; ++level)
        folders += std::string(60, static_cast<char>('a' + level)) + "/";
    std::string path = dir.write(folders + "game.txt", "0,1\n");
    // Without this the open would not test the long form at all.
    ASSERT_GT(path.size(), 260u);
    int fd = openDataFile(path);
    ASSERT_NE(fd, noDataFile);
    char bytes[8] = {};
    // The buffer holds 8 bytes but the file only 4, so a read of the whole returns 4.
    EXPECT_EQ(readDataAt(fd, bytes, sizeof bytes, 0), 4);
    EXPECT_EQ(std::string(bytes, 4), "0,1\n");
    uint64_t size = 0;
    EXPECT_TRUE(dataFileSize(fd, size));
    EXPECT_EQ(size, 4u);
    ::_close(fd);
}

}  // namespace
}  // namespace drusk
