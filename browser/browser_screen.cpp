#include "browser/browser_screen.h"

#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "browser/browser_page_news.h"
#include "browser/browser_picture_arrival.h"
#include "screen/keyboard.h"
#include "screen/picture_fit.h"
#include "screen/platform_pause.h"
#include "screen/sdl_controller.h"
#include "screen/sdl_handles.h"
#include "screen/sdl_key_mapping.h"

namespace drusk {

namespace {

constexpr const char* canvasElement = "#canvas";
// Where SDL listens for keys on the page, unless told otherwise.
const char* const keyEventTarget = EMSCRIPTEN_EVENT_TARGET_WINDOW;

struct BrowserScreen {
    Screen* screen = nullptr;
    SdlWindowHandle window;
    SdlKeyTracker keys;
    SdlControllers controllers;
    bool shownOnce = false;
    // The canvas's size on the page, in CSS pixels, as last set.
    double pageWidth = 0;
    double pageHeight = 0;
};

// Destroying a window empties its canvas, and the page should keep showing
// the last picture after the program ends (a fatal message, the last view),
// so the window of a stopped screen lives on until another one starts. It
// is never destroyed at exit for the same reason.
SdlWindowHandle& finishedWindow() {
    static auto* window = new SdlWindowHandle;
    return *window;
}

BrowserScreen* shownScreen() {
    Screen* screen = currentScreen();
    if (!screen || screen->backend != &browserScreenBackend) return nullptr;
    return static_cast<BrowserScreen*>(screen->backendState);
}

// Whether the right Alt key's last press was AltGr, as the page's keyboard
// layout says (the browser names that key "AltGraph"); SDL reports it as the
// right Alt either way.
bool rightAltTypesAltGr = false;

void noteRightAlt(const EmscriptenKeyboardEvent& event) {
    if (std::strcmp(event.code, "AltRight") == 0)
        rightAltTypesAltGr = std::strcmp(event.key, "AltGraph") == 0;
}

// Speech's keys (F5, F2, F3) are the game's: the browser's own meanings of
// them (F5 reloads the page, F3 finds in it) would end or cover the game.
bool speechKeyCode(const char* code) {
    return std::strcmp(code, "F5") == 0 || std::strcmp(code, "F2") == 0 ||
           std::strcmp(code, "F3") == 0;
}

EM_BOOL onPageKeyDown(int, const EmscriptenKeyboardEvent* event, void*) {
    noteRightAlt(*event);
    // Kept from the browser only: SDL's own listener sees every key.
    return speechKeyCode(event->code) ? EM_TRUE : EM_FALSE;
}

// As the desktop asks the X server at each press of the right Alt key: the
// layout may change while the game runs. The page's own listener ran before
// SDL's event reached the queue, so it has seen this press.
void followKeyboardLayout(BrowserScreen& shown, const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_RALT &&
        event.key.repeat == 0)
        shown.keys.rightAltIsAltGr = rightAltTypesAltGr;
}

// Whether the page lays the picture out to fill its place (on a phone) or
// keeps the desktop's whole-number scales: the page knows the screen it is
// on, its pointer and its turns, so it says which on the stage element.
EM_JS(int, stageFillsPicture, (const char* stage), {
    var element = document.querySelector(UTF8ToString(stage));
    return element && element.dataset.fit == "fill" ? 1 : 0;
});

// Sizes the canvas on the page whenever the page holds the picture, in the
// display's own pixels so that it stays sharp on high-DPI screens too; the
// page's style keeps the scaling nearest-neighbour. On the desktop the scale
// is a whole number, so every picture pixel is the same square; on a phone,
// whose page is a few hundred CSS pixels wide, the picture fills its place.
// Only this sets the canvas's size, so the page's style never fights it.
void fitToPage(BrowserScreen& shown) {
    double stageWidth = 0, stageHeight = 0;
    if (emscripten_get_element_css_size(browserStageElement, &stageWidth, &stageHeight) !=
        EMSCRIPTEN_RESULT_SUCCESS) {
        return;
    }
    double ratio = emscripten_get_device_pixel_ratio();
    if (ratio <= 0) ratio = 1;
    auto fit = stageFillsPicture(browserStageElement) ? fitPictureFilling : fitPictureWhole;
    PictureRect place = fit(static_cast<int32_t>(std::floor(stageWidth * ratio)),
                            static_cast<int32_t>(std::floor(stageHeight * ratio)),
                            shown.screen->width, shown.screen->height);
    if (place.width <= 0 || place.height <= 0) return;
    double width = place.width / ratio, height = place.height / ratio;
    if (width == shown.pageWidth && height == shown.pageHeight) return;
    emscripten_set_element_css_size(canvasElement, width, height);
    shown.pageWidth = width;
    shown.pageHeight = height;
}

// Copies the changed rows of the shown page to the canvas.
void present(BrowserScreen& shown) {
    fitToPage(shown);
    Screen& screen = *shown.screen;
    SDL_Surface* surface = SDL_GetWindowSurface(shown.window.get());
    if (!surface) return;
    std::lock_guard<std::recursive_mutex> hold(displayLock());
    int32_t first = shown.shownOnce ? screen.height : 0;
    int32_t last = shown.shownOnce ? -1 : screen.height - 1;
    for (int32_t y = 0; y < screen.height; ++y) {
        if (!screen.changedRows[y]) continue;
        if (y < first) first = y;
        last = y;
    }
    if (first > last) return;
    std::memset(screen.changedRows + first, 0, static_cast<size_t>(last - first + 1));
    const uint8_t* source =
        screen.pages[screen.shownPage] + static_cast<size_t>(first) * screen.pitch;
    auto* target =
        static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(first) * surface->pitch;
    SDL_ConvertPixels(screen.width, last - first + 1, SDL_PIXELFORMAT_ARGB8888, source,
                      screen.pitch, surface->format->format, target, surface->pitch);
    SDL_UpdateWindowSurface(shown.window.get());
    shown.shownOnce = true;
}

// Keys and game controllers become the same codes as on the desktop.
// Alt+Enter is the page's: only the key's own handler may ask the browser
// for full screen.
void takeEvents(BrowserScreen& shown) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        followKeyboardLayout(shown, event);
        SdlKeyInput input = mapSdlEvent(event, shown.keys);
        for (int i = 0; i < input.count; ++i)
            pushKey(input.codes[i]);
        handleControllerEvent(shown.controllers, event);
    }
    repeatControllerKeys(shown.controllers);
}

bool startBrowser(Screen& screen, bool, int32_t) {
    finishedWindow().reset();
    // The back end decides when the page gets control; SDL would otherwise
    // hand it over inside every present as well.
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    auto shown = std::make_unique<BrowserScreen>();
    shown->screen = &screen;
    // Untitled: a window title would become the page's, which names the castle.
    shown->window.reset(SDL_CreateWindow(nullptr, 0, 0, screen.width, screen.height, 0));
    if (!shown->window || !SDL_GetWindowSurface(shown->window.get())) {
        shown->window.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_StartTextInput();
    // After SDL's own listeners, which a new window brings (and the old
    // one's end took away, this one with them).
    emscripten_set_keydown_callback(keyEventTarget, nullptr, EM_FALSE, onPageKeyDown);
    startControllers(shown->controllers);
    startPageNews();
    screen.backendState = shown.release();
    screen.active = true;
    return true;
}

void stopBrowser(Screen& screen) {
    // The screen holds its back end's state untyped; it is ours again here.
    std::unique_ptr<BrowserScreen> shown(static_cast<BrowserScreen*>(screen.backendState));
    if (!shown) return;
    present(*shown);
    stopPageNews();
    stopControllers(shown->controllers);
    SDL_StopTextInput();
    finishedWindow() = std::move(shown->window);
    screen.backendState = nullptr;
    screen.active = false;
}

// The page's own pointer stays: a page may not move or confine it.
void setMouseBrowser(Screen&, int32_t, int32_t, int32_t, int32_t) {}

}  // namespace

const ScreenBackend browserScreenBackend = {"browser", startBrowser, stopBrowser, setMouseBrowser};

ScreenBackendList platformScreenBackends() {
    ScreenBackendList list;
    list.entries[list.count++] = &browserScreenBackend;
    return list;
}

void platformPause(int32_t ms) {
    if (BrowserScreen* shown = shownScreen()) present(*shown);
    decodeOneArrivedPicture();
    emscripten_sleep(static_cast<unsigned>(ms));
    if (BrowserScreen* shown = shownScreen()) takeEvents(*shown);
}

}  // namespace drusk
