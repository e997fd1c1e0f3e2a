// Feeds arbitrary bytes to loadBitmap as a file, into a small image and onto
// the screen, and checks that nothing outside the picture area changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/memory_file.h"
#include "screen/bitmap.h"
#include "screen/image.h"
#include "screen/image_arena.h"
#include "screen/screen.h"
#include "tests/support/game_screen.h"

using drusk::fuzzing::memoryFile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (drusk::openGameMemoryScreen() != 0) __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = memoryFile(data, size);
    // An odd width leaves padding at each row's end, which must stay magenta.
    static drusk::Image* image = drusk::createImage(37, 29);
    uint32_t* pixels = drusk::imageRow(image, 0);
    size_t words = image->header.pitch / 4 * image->header.height;
    for (size_t i = 0; i < words; ++i)
        pixels[i] = drusk::maskColour;

    drusk::LoadResult result = drusk::loadBitmap(path, image);
    if (result != drusk::Ok && result != drusk::BadFile) __builtin_trap();
    for (uint32_t y = 0; y < image->header.height; ++y) {
        const uint32_t* row = drusk::imageRow(image, y);
        for (uint32_t x = image->header.width; x < image->header.pitch / 4; ++x)
            if (row[x] != drusk::maskColour) __builtin_trap();
    }

    // A fresh image that starts with anything in it must end as the filled
    // one: the picture's pixels, and the mask colour wherever it did not
    // reach.
    static drusk::Image* fresh = drusk::allocateImage(37, 29, 4);
    drusk::fillImage(fresh, 0x12345678);
    if (drusk::loadBitmapIntoNewImage(path, fresh) != result) __builtin_trap();
    for (uint32_t y = 0; y < image->header.height; ++y)
        for (uint32_t x = 0; x < image->header.pitch / 4; ++x)
            if (drusk::imageRow(fresh, y)[x] != drusk::imageRow(image, y)[x]) __builtin_trap();

    drusk::LoadResult onScreen = drusk::loadBitmap(path, nullptr);
    if (onScreen != result) __builtin_trap();
    drusk::Screen* screen = drusk::currentScreen();
    if (screen->lockCount != 0) __builtin_trap();
    return 0;
}
