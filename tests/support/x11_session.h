// An X display for tests that need real windows: the one in DISPLAY, or a
// private Xvfb started for the session when DISPLAY is unset. Finds windows
// by title, reads their pixels back, types keys through XTest and asks
// windows to close the way a window manager would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace drusk::testing {

using XWindowId = unsigned long;

struct WindowGeometry {
    int x = 0;  // relative to the root window
    int y = 0;
    int width = 0;
    int height = 0;
};

// Pixels as 0x00RRGGBB, rows top to bottom.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A window's icon as its _NET_WM_ICON property holds it: the first image,
// 0xAARRGGBB pixels, rows top to bottom. Empty when the window has none.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// WM_CLASS: the instance name and the class name.
struct WindowClass {
    std::string name;
    std::string className;
};

// How long the session waits for what the server or a program does in its
// own time: a window to appear or go, the focus to arrive. A loaded
// machine takes seconds where an idle one takes milliseconds; the waits end
// as soon as the event comes, so the bound costs nothing when all is well.
inline constexpr int windowPatienceMs = 30000;

// The title of the windows this test program opens: its own file name.
std::string ownWindowTitle();

class X11Session {
  public:
    // A private server gets a screen of the given size and 24-bit colour.
    // Sets DISPLAY for this process, so windows the process opens (and
    // programs it starts) use the session's server.
    explicit X11Session(int screenWidth = 1280, int screenHeight = 1024);
    // Tests that change the server itself (its keyboard layout, its life)
    // always get a private one.
    enum class Server { AnyDisplay, Private };
    X11Session(int screenWidth, int screenHeight, Server server);
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // False when no server could be reached or started; error() says why,
    // as it says why the last wait for the focus failed.
    bool ok() const { return connection_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& displayName() const { return displayName_; }
    bool ownServer() const { return serverPid_ > 0; }
    Display* connection() const { return connection_; }

    // The first viewable window whose title is exactly title, waiting for
    // it up to timeoutMs; 0 when none appears.
    XWindowId waitForWindow(const std::string& title, int timeoutMs = windowPatienceMs);
    // Waits until no viewable window has the title: a program's windows
    // go when the server has handled its end, a little after the program.
    // False when one is still there after timeoutMs.
    bool waitForNoWindow(const std::string& title, int timeoutMs = windowPatienceMs);
    WindowGeometry geometry(XWindowId window);

    // The window's pixels as shown on the screen.
    Capture capture(XWindowId window);
    // The picture a window shows scaled and centred: the picture pixels of
    // a pictureWidth by pictureHeight picture, each read at its centre.
    Capture capturePicture(XWindowId window, int pictureWidth, int pictureHeight);
    // One pixel of the window as shown, 0x00RRGGBB; a cheap read for
    // watching a spot change. 0xFFFFFFFF when it cannot be read.
    uint32_t pixel(XWindowId window, int x, int y);

    // Gives the keyboard focus to the window and waits until the server
    // says the focus is on it or on a window inside it: XTest keys go to
    // the focused window, so keys typed before then are lost. The request
    // is made again while waiting, since a window not yet mapped refuses
    // it. False when the focus has not come after timeoutMs; error() then
    // says where it is. Type keys only after this said true.
    bool focus(XWindowId window, int timeoutMs = windowPatienceMs);
    // Key presses through XTest, by key symbol name ("Escape", "a", "Up",
    // "Shift_L"): modifiers pressed in order, the key pressed and released,
    // modifiers released in reverse. False when a name has no key.
    bool tapKey(const std::string& key, const std::vector<std::string>& modifiers = {});
    bool pressKey(const std::string& key);
    bool releaseKey(const std::string& key);
    // Key presses by key code, whatever the layout puts on the keys: the
    // held keys pressed in order, the key tapped, the held ones released.
    void tapKeycode(unsigned keycode, const std::vector<unsigned>& held = {});

    // Sets the server's keyboard layout with setxkbmap ("us", "de", ...).
    bool setKeyboardLayout(const std::string& layout);

    // Ends a private server under whoever uses it; the session is closed
    // first, so it cannot be used afterwards. False without a private one.
    bool killServer();
    // Stops a private server (SIGSTOP) so that it takes connections and
    // requests but answers none, as a hung server does, and lets it go on
    // again. The session's own calls would wait too while it is frozen.
    // False without a private one.
    bool freezeServer();
    bool thawServer();

    // The pointer's position on the screen; false when it cannot be read.
    bool pointerPosition(int* x, int* y);
    // Moves the pointer through XTest, to screen coordinates.
    void movePointer(int x, int y);
    // True when the pointer shape now shown has no visible pixel.
    bool pointerInvisible();

    // Sends the window's close request, as a window manager's close button
    // does.
    void requestClose(XWindowId window);
    // Destroys the window from this connection, as a tool that closes other
    // programs' windows does (xdotool windowclose).
    void destroyWindow(XWindowId window);

    // What desktops match a window to its menu entry and icon by.
    WindowIcon windowIcon(XWindowId window);
    WindowClass windowClass(XWindowId window);

    // Waits until the server has handled everything sent so far.
    void sync();

  private:
    bool startServer(int screenWidth, int screenHeight);
    bool sendKey(const std::string& key, bool press);
    bool focusIsOn(XWindowId window, XWindowId* focused);

    Display* connection_ = nullptr;
    std::string displayName_;
    std::string previousDisplay_;
    bool hadDisplay_ = false;
    int serverPid_ = -1;
    bool serverFrozen_ = false;
    std::string error_;
};

}  // namespace drusk::testing
