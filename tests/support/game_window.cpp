/*
 * Helpers that watch the game's window through the session in GameWindow::x and poll until a
 * deadline on GameClock. When a read fails, they find the window again by its title and keep the
 * new id, since the id a test holds may be stale. Key input first gives the window the focus.
 */
#include "game_window.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace drusk::testing {

namespace {

constexpr auto pollPeriod = std::chrono::milliseconds(5);
// A whole picture is read back from the server; looking less often leaves
// the server and the game their time.
constexpr auto picturePollPeriod = std::chrono::milliseconds(30);
// A capture and an expected picture must both hold 640 times 480 pixels, 307200, to be compared at
// all.
constexpr int pictureWidth = 640;
constexpr int pictureHeight = 480;

}  // namespace

// Each try passes 0 as the wait, and the loop sleeps 5 ms between tries until the deadline.
bool findGameWindow(GameWindow& window, GameClock::time_point deadline) {
    while (GameClock::now() < deadline) {
        window.id = window.x->waitForWindow(window.title, 0);
        if (window.id) return true;
        std::this_thread::sleep_for(pollPeriod);
    }
    return false;
}

// An id of 0 counts as unreadable without asking the server; the lookup after an unreadable pixel
// helps the next call, while this one still returns unreadablePixel.
uint32_t picturePixel(GameWindow& window, int px, int py) {
    uint32_t shown = window.id ? window.x->pixel(window.id, px, py) : unreadablePixel;
    if (shown == unreadablePixel) {
        XWindowId again = window.x->waitForWindow(window.title, 0);
        if (again) window.id = again;
    }
    return shown;
}

// An unreadable pixel never ends the wait, whether `equal` is true or false.
bool waitForPicturePixel(GameWindow& window, int px, int py, uint32_t colour,
                         GameClock::time_point deadline, bool equal) {
    while (GameClock::now() < deadline) {
        uint32_t shown = picturePixel(window, px, py);
        if (shown != unreadablePixel && (shown == colour) == equal) return true;
        std::this_thread::sleep_for(pollPeriod);
    }
    return false;
}

// `shot` outlives the loop, so `last` gets the final capture, which is empty when the last try
// could not read the window.
bool waitForPicture(GameWindow& window, const std::vector<uint32_t>& picture,
                    GameClock::time_point deadline, bool equal, Capture* last) {
    Capture shot;
    bool found = false;
    while (!found && GameClock::now() < deadline) {
        shot = window.id ? window.x->capturePicture(window.id, pictureWidth, pictureHeight)
                         : Capture{};
        if (!shot.pixels.empty()) {
            // Whole vectors are compared, so a capture of another size never equals the picture.
            found = (shot.pixels == picture) == equal;
        } else {
            // The renderer may make the window anew while the screen opens.
            XWindowId again = window.x->waitForWindow(window.title, 0);
            if (again) window.id = again;
        }
        if (!found) std::this_thread::sleep_for(picturePollPeriod);
    }
    if (last) *last = std::move(shot);
    return found;
}

// Sizes that differ count as every expected pixel differing: an empty capture against a full
// picture gives 307200.
int differingPixels(const Capture& shown, const std::vector<uint32_t>& expected) {
    if (shown.pixels.size() != expected.size()) return static_cast<int>(expected.size());
    int count = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        count += shown.pixels[i] != expected[i];
    return count;
}

std::string describeDifference(const Capture& shown, const std::vector<uint32_t>& expected) {
    if (shown.pixels.size() != expected.size())
        return "nothing of the picture could be read (" + std::to_string(shown.pixels.size()) +
               " pixels)";
    int count = 0;
    int left = pictureWidth, top = pictureHeight, right = -1, bottom = -1;
    size_t first = expected.size();
    for (size_t i = 0; i < expected.size(); ++i) {
        if (shown.pixels[i] == expected[i]) continue;
        ++count;
        // Row-major index to coordinates: index 1283 is x 3, y 2.
        int x = static_cast<int>(i % pictureWidth), y = static_cast<int>(i / pictureWidth);
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        first = std::min(first, i);
    }
    if (count == 0) return "no pixel differs";
    char text[200];
    std::snprintf(text, sizeof text,
                  "%d pixels differ, within (%d,%d)-(%d,%d); the first at (%zu,%zu) shows "
                  "%06X where %06X was expected",
                  count, left, top, right, bottom, first % pictureWidth, first / pictureWidth,
                  static_cast<unsigned>(shown.pixels[first]),
                  static_cast<unsigned>(expected[first]));
    return text;
}

bool focusGameWindow(GameWindow& window) {
    // The window the game shows now; the one seen last may have been made
    // anew since, and the focus cannot go to a window that is gone.
    XWindowId now = window.x->waitForWindow(window.title, window.id ? 0 : windowPatienceMs);
    if (now) window.id = now;
    // A failed lookup keeps the id held before.
    return window.id && window.x->focus(window.id);
}

bool typeKey(GameWindow& window, const std::string& key,
             const std::vector<std::string>& modifiers) {
    return focusGameWindow(window) && window.x->tapKey(key, modifiers);
}

// The key code's own result is not checked, so this is true once the focus has arrived.
bool typeKeycode(GameWindow& window, unsigned keycode, const std::vector<unsigned>& held) {
    if (!focusGameWindow(window)) return false;
    window.x->tapKeycode(keycode, held);
    return true;
}

}  // namespace drusk::testing
