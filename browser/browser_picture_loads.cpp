// Pictures as the page streams them: the page lays every file the castle
// has into the file system at once, empty until its bytes arrive, so the
// game's start-up finds (and misses) the same files as on the desktop. A
// picture whose bytes are here is decoded when queued; the others wait in
// a list and are decoded as they arrive, between the game's frames, or at
// once when a frame needs one, which then waits for it.
#include <emscripten.h>

#include <string>
#include <vector>

#include "browser/browser_picture_arrival.h"
#include "screen/bitmap.h"
#include "screen/image_arena.h"
#include "screen/keyboard.h"
#include "screen/picture_loads.h"
#include "screen/platform_pause.h"
#include "textin/program.h"
#include "textin/stop_request.h"

namespace drusk {

namespace {

// What the page says of a file.
enum class Arrival : int { Coming = 0, Here = 1, NeverComing = 2 };

// The page's castle loader; a page without one (the program run on its own)
// has every file in place from the start.
EM_JS(int, castleFileArrival, (const char* path), {
    var castle = Module["druskCastle"];
    return castle ? castle.arrival(UTF8ToString(path)) : 1;
});
// The picture is in its image: the page drops the file, which nothing reads
// again, and counts it.
EM_JS(void, castleFileDecoded, (const char* path), {
    var castle = Module["druskCastle"];
    if (castle) castle.decoded(UTF8ToString(path));
});
// The game waits for this file: the page fetches it next and shows the wait.
EM_JS(void, castleFileAwaited, (const char* path, int waiting), {
    var castle = Module["druskCastle"];
    if (castle) castle.awaited(UTF8ToString(path), waiting != 0);
});

// Between two looks at the page while the game waits for a picture: about
// a display frame, so the wait ends as soon as the bytes are in.
constexpr int32_t arrivalLookMs = 16;

struct WaitingPicture {
    std::string name;
    Image* image = nullptr;  // reserved; its header is the decoding's to write
    ImageHeader layout;
};

// Never destroyed: the program may end while pictures are still coming.
std::vector<WaitingPicture>& waitingPictures() {
    static auto* list = new std::vector<WaitingPicture>;
    return *list;
}

Arrival arrivalOf(const std::string& name) {
    return static_cast<Arrival>(castleFileArrival(name.c_str()));
}

void decode(const WaitingPicture& picture) {
    writeImageHeader(picture.image, picture.layout);
    loadBitmapIntoNewImage(picture.name, picture.image);
    castleFileDecoded(picture.name.c_str());
}

// The page has said which file and why; a picture the game cannot have
// ends it, as a missing one does at start-up.
[[noreturn]] void pictureNeverCame() {
    endProgram(exitFatal);
}

// The player ends the game while a picture is on its way as at any other
// time: the key that does it waits behind the frame that waits here, so it
// is looked for here, and the game ends through its normal shut-down.
void endOnExitKey() {
    static const StopRequest playerQuit{exitNormal, nullptr};
    if (keyWaiting(escapeKeyCode) || keyWaiting(quitKeyCode)) requestStop(playerQuit);
}

// Waits until the picture's bytes are here, the page and the keys served
// meanwhile, and decodes it.
void waitAndDecode(const WaitingPicture& picture) {
    Arrival arrival = arrivalOf(picture.name);
    if (arrival == Arrival::Coming) {
        castleFileAwaited(picture.name.c_str(), 1);
        while ((arrival = arrivalOf(picture.name)) == Arrival::Coming) {
            endOnExitKey();
            serveStopRequest();
            platformPause(arrivalLookMs);
        }
        castleFileAwaited(picture.name.c_str(), 0);
    }
    if (arrival == Arrival::NeverComing) pictureNeverCame();
    decode(picture);
}

}  // namespace

Image* queuePictureLoad(const std::string& name, int32_t width, int32_t height) {
    ImageHeader layout;
    Image* image = reserveScreenImage(width, height, layout);
    if (!image) return nullptr;
    WaitingPicture picture{name, image, layout};
    if (arrivalOf(name) == Arrival::Here)
        decode(picture);
    else
        waitingPictures().push_back(std::move(picture));
    return image;
}

void waitForPicture(const Image* image) {
    if (!image) return;
    auto& list = waitingPictures();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].image != image) continue;
        WaitingPicture picture = std::move(list[i]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        waitAndDecode(picture);
        return;
    }
}

void waitForPictureLoads() {
    auto& list = waitingPictures();
    while (!list.empty())
        waitForPicture(list.front().image);
}

bool decodeOneArrivedPicture() {
    auto& list = waitingPictures();
    for (size_t i = 0; i < list.size(); ++i) {
        Arrival arrival = arrivalOf(list[i].name);
        if (arrival == Arrival::Coming) continue;
        // One that never comes is left for the frame that needs it to end
        // the game: until then the player may walk elsewhere.
        if (arrival == Arrival::NeverComing) continue;
        WaitingPicture picture = std::move(list[i]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        decode(picture);
        return true;
    }
    return false;
}

void wakePictureLoadWaiter() {}

void stopPictureLoads() {
    // The images of pictures that never came are whole images all the same.
    for (const WaitingPicture& picture : waitingPictures())
        writeImageHeader(picture.image, picture.layout);
    waitingPictures().clear();
}

}  // namespace drusk
