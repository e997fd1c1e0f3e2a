// Pictures decoded on several threads at once, and the image memory they
// live in; run under ThreadSanitizer by ./test too.
#include "screen/picture_loads.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/bmp_writer.h"
#include "game_screen.h"
#include "screen/bitmap.h"
#include "screen/image.h"
#include "screen_fixture.h"
#include "temp_dir.h"
#include "textin/stop_request.h"
#include "thread_refusal.h"

namespace drusk {
namespace {

using testing::TempDir;

class PictureLoadsTest : public testing::ScreenTest {
  protected:
    void TearDown() override {
        stopPictureLoads();
        ScreenTest::TearDown();
    }

    TempDir dir;

    // Picture number n: its size, layout and colours differ with n.
    std::string writePicture(int n) {
        BmpFormat format;
        format.bitCount = n % 3 == 0 ? 24 : 8;
        format.compression = n % 3 == 1 ? RunLength8 : Uncompressed;
        format.topDown = n % 3 == 0 && n % 2 == 0;
        int32_t width = 640 - 37 * (n % 5), height = 480 - 23 * (n % 4);
        std::vector<uint32_t> colours;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                colours.push_back(0xFF000000u |
                                  static_cast<uint32_t>(((x / 16 + y / 16 + n) % 7) * 0x241B13));
        BmpPicture picture;
        EXPECT_TRUE(pictureFromColours(width, height, colours, format, picture));
        std::string bytes = encodeBmp(picture, format);
        // Every fifth picture is cut off in its rows.
        if (n % 5 == 4) bytes.resize(bytes.size() * 2 / 3);
        std::string name = std::to_string(n);
        name += ".bmp";
        return dir.write(name, bytes);
    }

    static void expectSameAsPlainLoad(const std::string& path, const Image* loaded) {
        ImagePtr expected(createImage(640, 480));
        loadBitmap(path, expected.get());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(std::memcmp(imageRow(expected.get(), 0), imageRow(loaded, 0), 640 * 480 * 4), 0)
            << path;
    }
};

// With no thread to decode them, pictures are decoded as they are queued.
TEST_F(PictureLoadsTest, WithoutThreadsPicturesDecodeAsTheyAreQueued) {
    stopPictureLoads();
    testing::ThreadStartsRefused refused;
    ASSERT_TRUE(refused.ok());
    std::vector<std::string> paths;
    std::vector<ImagePtr> images;
    for (int n = 0; n < 6; ++n) {
        paths.push_back(writePicture(n));
        images.emplace_back(queuePictureLoad(paths.back(), 640, 480));
        expectSameAsPlainLoad(paths.back(), images.back().get());
    }
    waitForPictureLoads();
    for (size_t i = 0; i < paths.size(); ++i)
        expectSameAsPlainLoad(paths[i], images[i].get());
}

TEST_F(PictureLoadsTest, QueuedPicturesEndUpAsThePlainLoaderLeavesThem) {
    std::vector<std::string> paths;
    for (int n = 0; n < 40; ++n)
        paths.push_back(writePicture(n));
    paths.push_back(dir.path() + "/missing.bmp");
    paths.push_back(dir.write("damaged.bmp", "BM and nothing more"));
    std::vector<ImagePtr> images;
    for (const std::string& path : paths)
        images.emplace_back(queuePictureLoad(path, 640, 480));
    waitForPictureLoads();
    for (size_t i = 0; i < paths.size(); ++i)
        expectSameAsPlainLoad(paths[i], images[i].get());
}

TEST_F(PictureLoadsTest, WaitingWithNothingQueuedReturnsAndLoadsGoOnAfterAStop) {
    waitForPictureLoads();
    std::string path = writePicture(3);
    ImagePtr first(queuePictureLoad(path, 640, 480));
    waitForPictureLoads();
    expectSameAsPlainLoad(path, first.get());
    stopPictureLoads();
    ImagePtr again(queuePictureLoad(path, 640, 480));
    waitForPictureLoads();
    expectSameAsPlainLoad(path, again.get());
}

TEST_F(PictureLoadsTest, StoppingWithPicturesQueuedEndsTheThreads) {
    std::string path = writePicture(0);
    std::vector<ImagePtr> images;
    for (int i = 0; i < 30; ++i)
        images.emplace_back(queuePictureLoad(path, 640, 480));
    stopPictureLoads();
    waitForPictureLoads();  // nothing is left to wait for
}

// Pictures of a big castle take seconds; a stop signal that comes
// meanwhile is served between two of them.
using PictureLoadsDeathTest = PictureLoadsTest;

TEST_F(PictureLoadsDeathTest, AStopRequestIsServedWhileThePicturesLoad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static constexpr StopRequest stop = {5, "stopped while loading"};
    std::string path = writePicture(0);
    EXPECT_EXIT(
        {
            std::vector<ImagePtr> images;
            for (int i = 0; i < 30; ++i)
                images.emplace_back(queuePictureLoad(path, 640, 480));
            requestStop(stop);
            waitForPictureLoads();
            _exit(4);  // waited for every picture as if nothing had been asked
        },
        ::testing::ExitedWithCode(5), "^stopped while loading\n$");
}

TEST_F(PictureLoadsTest, NoScreenNoImage) {
    closeScreen();
    EXPECT_EQ(queuePictureLoad(dir.path() + "/any.bmp", 640, 480), nullptr);
    waitForPictureLoads();
    ASSERT_EQ(openGameMemoryScreen(), 0);
}

// Resident memory of this process, in bytes.
size_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

TEST_F(PictureLoadsTest, ImagesCreatedAndFreedOverAndOverReuseTheirMemory) {
    ImagePtr kept(createImage(640, 480));
    size_t before = residentBytes();
    for (int round = 0; round < 100; ++round) {
        ImagePtr a(createImage(640, 480));
        ImagePtr b(createImage(700 + round % 3, 500));
        ASSERT_TRUE(a && b);
        // Fresh every time, whatever an image before left in the memory.
        for (const Image* image : {a.get(), b.get()}) {
            const uint32_t* pixels = imageRow(image, 0);
            size_t words = size_t{image->header.pitch} / 4 * image->header.height;
            for (size_t i = 0; i < words; i += 997)
                ASSERT_EQ(pixels[i], maskColour);
        }
        std::fill(imageRow(a.get(), 0), imageRow(a.get(), 0) + 640 * 480, 0xFF000000u);
        std::fill(imageRow(b.get(), 0), imageRow(b.get(), 499) + 700, 0xFF000000u);
    }
    // 100 rounds of fresh images would be 260 MB; reused they stay a few.
    EXPECT_LT(residentBytes(), before + (size_t{64} << 20));
}

}  // namespace
}  // namespace drusk
