/*
 * Gives tests an X display to drive: an existing one named by DISPLAY, or a private Xvfb server,
 * with DISPLAY pointed at it for child programs and restored at the end. Every request goes
 * through one Xlib connection that must offer XTest. The methods find windows by title, read their
 * geometry, pixels, icons and class, move the focus, fake keys and pointer motion, and can kill or
 * pause a private server. Waits call XSync and then poll every 20 ms, so each look sees the effect
 * of requests already sent. Most methods check connection_ and give an empty or false result
 * without one. The file also replaces dlclose and supplies sanitizer suppressions for the whole
 * test program.
 */
#include "x11_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "screen/picture_fit.h"
#include "screen/screen.h"

namespace drusk::testing {

namespace {

// Windows come and go while tests look at them; a request about a window
// that just vanished is not a reason to end the test program.
int ignoreXErrors(Display*, XErrorEvent*) {
    // Returning instead of exiting lets the failed request be dropped; the error still arrives
    // here during XSync.
    return 0;
}

std::string windowTitle(Display* display, Window window) {
    char* name = nullptr;
    // A window without a name gives an empty title.
    if (!XFetchName(display, window, &name) || !name) return {};
    std::string title = name;
    XFree(name);
    return title;
}

// Searches depth first, and only through viewable windows: a hidden window neither matches nor is
// searched inside. Depth 3 from the root looks at four levels below it. Returns 0 when nothing
// matches.
Window findWindow(Display* display, Window parent, const std::string& title, int depth) {
    Window root, parentOut;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        if (attributes.map_state != IsViewable) continue;
        if (windowTitle(display, children[i]) == title) {
            found = children[i];
        } else if (depth > 0) {
            found = findWindow(display, children[i], title, depth - 1);
        }
    }
    if (children) XFree(children);
    return found;
}

// How often a wait looks again at what it waits for.
constexpr auto waitPollPeriod = std::chrono::milliseconds(20);

bool isViewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// True when inner is outer or lies inside it: SDL may give the focus to a
// child of its window.
bool isWithin(Display* display, Window inner, Window outer) {
    Window root = DefaultRootWindow(display);
    // Climbs through the parents up to the root, so a focus on a child of outer counts. None and
    // PointerRoot are focus values, not windows, and end the climb.
    while (inner != None && inner != PointerRoot && inner != root) {
        if (inner == outer) return true;
        Window rootOut, parent;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, inner, &rootOut, &parent, &children, &count)) return false;
        if (children) XFree(children);
        inner = parent;
    }
    return false;
}

std::string windowName(Window window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(window));
    return text;
}

// Where the focus went instead, for a test's failure message.
std::string focusFailure(Window wanted, int timeoutMs, bool viewable, Window focused) {
    std::string where = focused == None          ? "on no window"
                        : focused == PointerRoot ? "on the window under the pointer (PointerRoot)"
                                                 : "on window " + windowName(focused);
    return "the focus never came to window " + windowName(wanted) + " within " +
           std::to_string(timeoutMs) + " ms" + (viewable ? "" : " (the window is not viewable)") +
           "; it is " + where;
}

}  // namespace

std::string ownWindowTitle() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminator; the byte held back in the size leaves room for one. An
    // unreadable link gives an empty title.
    if (n <= 0) return {};
    path[n] = '\0';
    return titleFromProgramPath(path);
}

X11Session::X11Session(int screenWidth, int screenHeight)
    : X11Session(screenWidth, screenHeight, Server::AnyDisplay) {}

X11Session::X11Session(int screenWidth, int screenHeight, Server server) {
    // The handler is process-wide and stays in place after the session ends.
    XSetErrorHandler(ignoreXErrors);
    const char* display = std::getenv("DISPLAY");
    if (display) {
        hadDisplay_ = true;
        previousDisplay_ = display;
    }
    // An empty DISPLAY, or any server choice other than AnyDisplay, leads to a private Xvfb.
    if (display && *display && server == Server::AnyDisplay) {
        displayName_ = display;
    } else if (!startServer(screenWidth, screenHeight)) {
        return;
    }
    // Set before connecting, so programs the test starts reach the same display.
    setenv("DISPLAY", displayName_.c_str(), 1);
    connection_ = XOpenDisplay(displayName_.c_str());
    if (!connection_) {
        error_ = "cannot connect to display " + displayName_;
        return;
    }
    int eventBase, errorBase, major, minor;
    // Without XTest no keys or pointer motion can be faked, so the session counts as failed:
    // connection_ is null and error_ says why.
    if (!XTestQueryExtension(connection_, &eventBase, &errorBase, &major, &minor)) {
        error_ = "display " + displayName_ + " has no XTest";
        XCloseDisplay(connection_);
        connection_ = nullptr;
    }
}

X11Session::~X11Session() {
    // Closing waits for the server's answer.
    if (serverFrozen_) thawServer();
    if (connection_) XCloseDisplay(connection_);
    // SIGTERM, then waitpid reaps the server before DISPLAY is put back.
    if (serverPid_ > 0) {
        kill(serverPid_, SIGTERM);
        int status;
        waitpid(serverPid_, &status, 0);
    }
    // DISPLAY returns to its earlier value, or is removed when there was none.
    if (hadDisplay_) {
        setenv("DISPLAY", previousDisplay_.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

// Xvfb picks a free display number itself and writes it to the descriptor
// given with -displayfd, so parallel sessions never collide.
bool X11Session::startServer(int screenWidth, int screenHeight) {
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe failed";
        return false;
    }
    std::string screen = std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        error_ = "fork failed";
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The server goes when the test program goes, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have ended before prctl took effect, and then no signal would ever come,
        // so the child ends itself.
        if (getppid() != parent) _exit(127);
        close(fds[0]);
        int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        std::string fd = std::to_string(fds[1]);
        // -displayfd names the pipe's write end, which exec keeps open; -noreset keeps the server
        // up when its last client leaves, and -nolisten tcp limits it to local connections.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, read sees end of file if Xvfb exits without writing,
    // instead of waiting out the deadline.
    close(fds[1]);
    serverPid_ = pid;
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The number arrives as digits and then a newline. It is read a byte at a time, each poll
    // limited to what is left of 30 seconds; "5\n" gives the display ":5".
    while (number.empty() || number.back() != '\n') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting = {fds[0], POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
        char c;
        if (read(fds[0], &c, 1) != 1) break;
        number += c;
    }
    close(fds[0]);
    // A timeout, a poll or read failure, or a pipe closed before the newline all end here.
    if (number.empty() || number.back() != '\n') {
        error_ = "Xvfb did not start (is it installed?)";
        return false;
    }
    number.pop_back();
    displayName_ = ":" + number;
    return true;
}

XWindowId X11Session::waitForWindow(const std::string& title, int timeoutMs) {
    if (!connection_) return 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // XSync first, so windows mapped by requests already sent are seen by the search.
        XSync(connection_, False);
        Window found = findWindow(connection_, DefaultRootWindow(connection_), title, 3);
        // One last search is made after the deadline passes, so a window that appears just then is
        // still found.
        if (found || std::chrono::steady_clock::now() > deadline) return found;
        std::this_thread::sleep_for(waitPollPeriod);
    }
}

// True as soon as no viewable window has the title; false once the deadline passes with one still
// there.
bool X11Session::waitForNoWindow(const std::string& title, int timeoutMs) {
    if (!connection_) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        XSync(connection_, False);
        if (!findWindow(connection_, DefaultRootWindow(connection_), title, 3)) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(waitPollPeriod);
    }
}

WindowGeometry X11Session::geometry(XWindowId window) {
    WindowGeometry result;
    XWindowAttributes attributes;
    if (!connection_ || !XGetWindowAttributes(connection_, window, &attributes)) return result;
    Window child;
    // Translating the window's origin gives its position relative to the root window.
    XTranslateCoordinates(connection_, window, DefaultRootWindow(connection_), 0, 0, &result.x,
                          &result.y, &child);
    result.width = attributes.width;
    result.height = attributes.height;
    return result;
}

Capture X11Session::capture(XWindowId window) {
    Capture result;
    WindowGeometry size = geometry(window);
    // A window without a positive size gives an empty capture.
    if (size.width <= 0 || size.height <= 0) return result;
    XImage* image =
        XGetImage(connection_, window, 0, 0, size.width, size.height, AllPlanes, ZPixmap);
    if (!image) return result;
    result.width = size.width;
    result.height = size.height;
    result.pixels.resize(static_cast<size_t>(size.width) * size.height);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            result.pixels[static_cast<size_t>(y) * size.width + x] =
                static_cast<uint32_t>(XGetPixel(image, x, y)) & 0x00FFFFFF;
        }
    }
    XDestroyImage(image);
    return result;
}

uint32_t X11Session::pixel(XWindowId window, int x, int y) {
    // 0xFFFFFFFF cannot come from a read, which keeps only 24 bits, so it marks failure.
    if (!connection_) return 0xFFFFFFFFu;
    XImage* image = XGetImage(connection_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFFu;
    uint32_t value = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0x00FFFFFF;
    XDestroyImage(image);
    return value;
}

Capture X11Session::capturePicture(XWindowId window, int pictureWidth, int pictureHeight) {
    Capture whole = capture(window);
    Capture picture;
    if (whole.pixels.empty()) return picture;
    // area is the rectangle within the capture that the picture is sampled from.
    PictureRect area = fitPicture(whole.width, whole.height, pictureWidth, pictureHeight);
    picture.width = pictureWidth;
    picture.height = pictureHeight;
    picture.pixels.resize(static_cast<size_t>(pictureWidth) * pictureHeight);
    for (int y = 0; y < pictureHeight; ++y) {
        // Takes the source row at the centre of each output row's band: with area.height 960 and
        // pictureHeight 480, y = 0 samples row area.y + 1 and y = 1 samples row area.y + 3. The
        // 64-bit product cannot overflow.
        int sy = area.y + static_cast<int>((2 * y + 1) * static_cast<int64_t>(area.height) /
                                           (2 * pictureHeight));
        for (int x = 0; x < pictureWidth; ++x) {
            int sx = area.x + static_cast<int>((2 * x + 1) * static_cast<int64_t>(area.width) /
                                               (2 * pictureWidth));
            picture.pixels[static_cast<size_t>(y) * pictureWidth + x] = whole.at(sx, sy);
        }
    }
    return picture;
}

bool X11Session::focusIsOn(XWindowId window, XWindowId* focused) {
    Window now = None;
    int revert = 0;
    // Uses connection_ unchecked; focus() calls it only after checking.
    XGetInputFocus(connection_, &now, &revert);
    *focused = now;
    return isWithin(connection_, now, window);
}

bool X11Session::focus(XWindowId window, int timeoutMs) {
    if (!connection_) {
        error_ = "no display to give the focus on";
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    XWindowId focused = None;
    bool viewable = false;
    for (;;) {
        // A window that is not mapped yet refuses the focus (BadMatch, which
        // the error handler swallows), so the request is made again until
        // the server reports the focus where it was asked for.
        viewable = isViewable(connection_, window);
        if (viewable) {
            XRaiseWindow(connection_, window);
            // With RevertToPointerRoot, the focus follows the pointer if the window goes away.
            XSetInputFocus(connection_, window, RevertToPointerRoot, CurrentTime);
        }
        XSync(connection_, False);
        if (focusIsOn(window, &focused)) return true;
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(waitPollPeriod);
    }
    // error_ describes the last look: whether the window was viewable and where the focus was.
    error_ = focusFailure(window, timeoutMs, viewable, focused);
    return false;
}

bool X11Session::sendKey(const std::string& key, bool press) {
    if (!connection_) return false;
    // Keys are keysym names such as "a", "Return" or "Shift_L". A name Xlib does not know, or a
    // keysym with no keycode in the current layout, returns false without sending anything.
    KeySym symbol = XStringToKeysym(key.c_str());
    if (symbol == NoSymbol) return false;
    ::KeyCode code = XKeysymToKeycode(connection_, symbol);
    if (code == 0) return false;
    XTestFakeKeyEvent(connection_, code, press ? True : False, CurrentTime);
    // XSync makes sure the server has taken the event before this returns.
    XSync(connection_, False);
    return true;
}

bool X11Session::pressKey(const std::string& key) {
    return sendKey(key, true);
}

bool X11Session::releaseKey(const std::string& key) {
    return sendKey(key, false);
}

// Raw keycodes skip the keysym lookup. Held keys are pressed in order before the tap and released
// in reverse order after it.
void X11Session::tapKeycode(unsigned keycode, const std::vector<unsigned>& held) {
    if (!connection_) return;
    for (unsigned code : held)
        XTestFakeKeyEvent(connection_, code, True, CurrentTime);
    XTestFakeKeyEvent(connection_, keycode, True, CurrentTime);
    XTestFakeKeyEvent(connection_, keycode, False, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        XTestFakeKeyEvent(connection_, *it, False, CurrentTime);
    XSync(connection_, False);
}

bool X11Session::setKeyboardLayout(const std::string& layout) {
    if (!connection_) return false;
    // The display and layout go in single quotes for the shell, and -option '' clears options set
    // before. The result is true only when setxkbmap exits with 0.
    std::string command =
        "setxkbmap -display '" + displayName_ + "' -layout '" + layout + "' -option ''";
    return std::system(command.c_str()) == 0;
}

bool X11Session::killServer() {
    // Only a server this session started can be killed. Afterwards there is no connection, so
    // methods that need one do nothing, and the destructor has no server to stop.
    if (serverPid_ <= 0) return false;
    serverFrozen_ = false;
    if (connection_) XCloseDisplay(connection_);
    connection_ = nullptr;
    kill(serverPid_, SIGKILL);
    int status;
    waitpid(serverPid_, &status, 0);
    serverPid_ = -1;
    return true;
}

bool X11Session::freezeServer() {
    // SIGSTOP pauses the server, and requests wait unanswered until thawServer. The destructor
    // thaws it before closing.
    if (serverPid_ <= 0 || kill(serverPid_, SIGSTOP) != 0) return false;
    serverFrozen_ = true;
    return true;
}

bool X11Session::thawServer() {
    if (serverPid_ <= 0 || kill(serverPid_, SIGCONT) != 0) return false;
    serverFrozen_ = false;
    return true;
}

bool X11Session::tapKey(const std::string& key, const std::vector<std::string>& modifiers) {
    bool ok = true;
    for (const std::string& modifier : modifiers)
        ok = pressKey(modifier) && ok;
    ok = pressKey(key) && ok;
    ok = releaseKey(key) && ok;
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        ok = releaseKey(*it) && ok;
    return ok;
}

bool X11Session::pointerPosition(int* x, int* y) {
    if (!connection_) return false;
    Window root, child;
    int windowX, windowY;
    unsigned mask;
    // Gives root window coordinates; false when the pointer is on another screen.
    return XQueryPointer(connection_, DefaultRootWindow(connection_), &root, &child, x, y, &windowX,
                         &windowY, &mask);
}

void X11Session::movePointer(int x, int y) {
    if (!connection_) return;
    // Coordinates are absolute on the default screen.
    XTestFakeMotionEvent(connection_, DefaultScreen(connection_), x, y, CurrentTime);
    XSync(connection_, False);
}

bool X11Session::pointerInvisible() {
    if (!connection_) return false;
    XFixesCursorImage* image = XFixesGetCursorImage(connection_);
    if (!image) return false;
    bool invisible = true;
    // Invisible means every cursor pixel, ARGB in an unsigned long, has zero alpha; a cursor with
    // no pixels counts as invisible.
    for (int i = 0; i < image->width * image->height && invisible; ++i) {
        invisible = (image->pixels[i] & 0xFF000000ul) == 0;
    }
    XFree(image);
    return invisible;
}

void X11Session::requestClose(XWindowId window) {
    if (!connection_) return;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // This is the WM_DELETE_WINDOW message a window manager sends for a close button, so the
    // program decides what to do. destroyWindow, by contrast, removes the window outright.
    event.xclient.message_type = XInternAtom(connection_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(connection_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(connection_, window, False, NoEventMask, &event);
    XSync(connection_, False);
}

void X11Session::destroyWindow(XWindowId window) {
    if (!connection_) return;
    XDestroyWindow(connection_, window);
    XSync(connection_, False);
}

WindowIcon X11Session::windowIcon(XWindowId window) {
    WindowIcon icon;
    if (!connection_) return icon;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    Atom property = XInternAtom(connection_, "_NET_WM_ICON", False);
    // The length is counted in 32-bit units, so LONG_MAX / 4 asks for the whole property at once.
    if (XGetWindowProperty(connection_, window, property, 0, LONG_MAX / 4, False, XA_CARDINAL,
                           &type, &format, &count, &remaining, &data) != Success) {
        return icon;
    }
    // Format 32 comes as longs, whatever their width.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    if (data && type == XA_CARDINAL && format == 32 && count >= 2) {
        unsigned long width = values[0], height = values[1];
        // The property holds width, height, then width × height ARGB pixels, possibly followed by
        // more icons. Only the first icon is read, and only when all its pixels are present: 16 by
        // 16 needs a count of at least 258.
        if (width > 0 && height > 0 && width * height <= count - 2) {
            icon.width = static_cast<int>(width);
            icon.height = static_cast<int>(height);
            for (unsigned long i = 0; i < width * height; ++i)
                icon.pixels.push_back(static_cast<uint32_t>(values[2 + i]));
        }
    }
    if (data) XFree(data);
    return icon;
}

WindowClass X11Session::windowClass(XWindowId window) {
    WindowClass found;
    XClassHint hint = {};
    // WM_CLASS holds the instance name in res_name and the class name in res_class.
    if (!connection_ || !XGetClassHint(connection_, window, &hint)) return found;
    if (hint.res_name) found.name = hint.res_name;
    if (hint.res_class) found.className = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return found;
}

void X11Session::sync() {
    // Lets a test make sure its earlier requests were processed before it checks their effect
    // through other means.
    if (connection_) XSync(connection_, False);
}

}  // namespace drusk::testing

// Libraries that windowing code opens and closes again (SDL loads the X
// client libraries this way) would leave leak reports without names; kept
// mapped, their own leaks can be told apart from ours.
extern "C" int dlclose(void*) {
    // Defined in the program, it takes the place of the C library's dlclose for every library too,
    // so nothing loaded is ever unloaded.
    return 0;
}

// What the sanitizers report about the system's windowing libraries
// themselves. The D-Bus client library keeps a connection SDL opens for
// the screen saver setting until the process ends. Mesa's software OpenGL
// driver, which SDL's renderer uses under Xvfb, runs worker threads it
// synchronises in uninstrumented code.
extern "C" const char* __lsan_default_suppressions() {
    // Suppressions go one per line, each a report kind, a colon and a library name pattern.
    return "leak:libdbus-1.so\n";
}

extern "C" const char* __tsan_default_suppressions() {
    return "race:*_dri.so\nrace:libgallium*\n";
}
