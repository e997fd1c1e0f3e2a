/*
 * Polls an X session for the game's window and its pixels until a deadline, and types keys into
 * it. A pixel that cannot be read makes the window be looked up again by its title, so later reads
 * use whatever window now has it.
 */
#include "tests/game_window.h"

#include <thread>

namespace drusk::testing {

namespace {

constexpr auto pollPeriod = std::chrono::milliseconds(5);

}  // namespace

bool findGameWindow(GameWindow& window, GameClock::time_point deadline) {
    while (GameClock::now() < deadline) {
        window.id = window.x->waitForWindow(window.title, 0);
        if (window.id) return true;
        std::this_thread::sleep_for(pollPeriod);
    }
    return false;
}

uint32_t picturePixel(GameWindow& window, int px, int py) {
    // With no window id yet, the read counts as unreadable, so the lookup below still runs.
    uint32_t shown = window.id ? window.x->pixel(window.id, px, py) : unreadablePixel;
    if (shown == unreadablePixel) {
        XWindowId again = window.x->waitForWindow(window.title, 0);
        if (again) window.id = again;
    }
    return shown;
}

bool waitForPicturePixel(GameWindow& window, int px, int py, uint32_t colour,
                         GameClock::time_point deadline, bool equal) {
    while (GameClock::now() < deadline) {
        uint32_t shown = picturePixel(window, px, py);
        // With equal false this waits for any other colour; an unreadable read never counts.
        if (shown != unreadablePixel && (shown == colour) == equal) return true;
        std::this_thread::sleep_for(pollPeriod);
    }
    return false;
}

bool typeKey(GameWindow& window, const std::string& key,
             const std::vector<std::string>& modifiers) {
    // The focus result is ignored; only tapKey's result is returned.
    if (window.id) window.x->focus(window.id);
    return window.x->tapKey(key, modifiers);
}

}  // namespace drusk::testing
