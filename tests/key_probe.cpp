// The screen layer's window and keyboard as the game uses them, for the
// Wine stage (tests/windows_test.sh), which types keys at the window through
// the X server on a layout it sets: prints every key the game would take,
// one line each, its bytes in hex ("40" for "@", "ff 68" for the exit key),
// and ends after Escape.
#include <cstdio>
#include <string>

#include "screen/keyboard.h"
#include "screen/screen.h"

int main() {
    using namespace drusk;
    if (openWindowScreen(gameScreenWidth, gameScreenHeight, screenDepth, gameScreenPages,
                         fullScreen | alphaPrimitives, anyRefreshRate) != Ok) {
        std::fputs("key_probe: no window could be opened\n", stderr);
        return 1;
    }
    constexpr KeyCode escape = 27;
    KeyCode code = noKey;
    do {
        code = waitKey();
        std::string line;
        for (unsigned char byte : keyStringFromCode(code)) {
            char hex[4];
            std::snprintf(hex, sizeof hex, line.empty() ? "%02x" : " %02x", byte);
            line += hex;
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    } while (code != escape && code != noKey);
    closeScreen();
    return 0;
}
