// The game's window as tests and benchmarks watch it from outside: found by
// its title, looked up again when it cannot be read (the renderer may make
// the window anew while the screen opens), pixels of the 640 by 480 picture
// waited for until a deadline. Meant for a 640 by 480 X screen, on which the
// full-screen window shows the picture pixel for pixel.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "x11_session.h"

namespace drusk::testing {

using GameClock = std::chrono::steady_clock;

inline constexpr uint32_t unreadablePixel = 0xFFFFFFFFu;

struct GameWindow {
    X11Session* x = nullptr;
    std::string title = "drusk";
    XWindowId id = 0;
};

// Waits for the window to appear; false at the deadline.
bool findGameWindow(GameWindow& window, GameClock::time_point deadline);

// The pixel (px, py) of the picture as 0x00RRGGBB, unreadablePixel when the
// window cannot be read; the window is then looked up again.
uint32_t picturePixel(GameWindow& window, int px, int py);

// Waits until the pixel shows the colour (or, with `equal` false, anything
// readable but the colour); false at the deadline.
bool waitForPicturePixel(GameWindow& window, int px, int py, uint32_t colour,
                         GameClock::time_point deadline, bool equal = true);

// Waits until the window shows exactly the picture (0x00RRGGBB pixels of
// the 640 by 480 picture), or, with `equal` false, a readable picture other
// than it; false at the deadline. `last` receives the last capture.
bool waitForPicture(GameWindow& window, const std::vector<uint32_t>& picture,
                    GameClock::time_point deadline, bool equal = true, Capture* last = nullptr);

// How many pixels of the capture differ from the picture; all of them when
// the sizes differ.
int differingPixels(const Capture& shown, const std::vector<uint32_t>& expected);

// Where the capture differs from the picture, for a failure message: the
// count, the rectangle that holds every differing pixel, and the first of
// them with both colours.
std::string describeDifference(const Capture& shown, const std::vector<uint32_t>& expected);

// Gives the window, as the server shows it now, the focus and waits for
// it to arrive; false when it did not, and the session's error() says
// where the focus is.
bool focusGameWindow(GameWindow& window);

// Types the key with its modifiers once the window has the focus; false
// when the focus never came or a name has no key.
bool typeKey(GameWindow& window, const std::string& key,
             const std::vector<std::string>& modifiers = {});
// The same by key code, whatever the layout puts on the keys.
bool typeKeycode(GameWindow& window, unsigned keycode, const std::vector<unsigned>& held = {});

}  // namespace drusk::testing
