// The real program's window on an X server: its frames read back against
// the composed ones, keys typed by key code, and the time to its title.
#include "helper_window.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "castle_writer.h"
#include "game_window.h"
#include "helper_frames.h"
#include "run_program.h"

namespace drusk {

namespace {

using testing::GameClock;
using testing::GameWindow;

constexpr auto screenPatience = std::chrono::seconds(30);
// The end after Escape; a program still running then hangs.
constexpr int endPatienceSeconds = 30;

// The key's name for the X server; empty when the helper has none.
std::string xKeyName(const std::string& name) {
    if (name == "up") return "Up";
    if (name == "down") return "Down";
    if (name == "left") return "Left";
    if (name == "right") return "Right";
    if (name == " ") return "space";
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return name;
    return "";
}

}  // namespace

// Plays the castle with the real program and replaces each composed frame
// with the one the window showed.
int readProgramFrames(const ProgramCommand& command, testing::X11Session::Server server,
                      const std::vector<std::string>& keys, bool mustEndOnEscape) {
    if (composeFrames(keys) != 0) return 1;
    const std::vector<Frame> expected = std::move(composedFrames);

    testing::X11Session x(640, 480, server);
    if (!x.ok()) {
        std::fprintf(stderr, "screen-frames: no X server: %s\n", x.error().c_str());
        return 1;
    }
    const std::string castle = std::filesystem::current_path().string();
    int status = 0;
    {
        testing::RunningProgram game(
            command.path, castle, {"DRUSK_SCREEN=sdl", "SDL_AUDIODRIVER=dummy"}, command.arguments);
        GameWindow window{&x};
        if (!testing::findGameWindow(window, GameClock::now() + screenPatience)) {
            std::fprintf(stderr, "screen-frames: the program opened no window: %s\n",
                         game.err().c_str());
            status = 1;
        }
        for (size_t i = 0; status == 0 && i < expected.size(); ++i) {
            if (i > 0 && xKeyName(keys[i - 1]).empty()) {
                std::fprintf(stderr, "screen-frames: no X key for \"%s\"\n", keys[i - 1].c_str());
                status = 1;
                break;
            }
            if (i > 0 && !testing::typeKey(window, xKeyName(keys[i - 1]))) {
                std::fprintf(stderr, "screen-frames: \"%s\" could not be typed: %s\n",
                             keys[i - 1].c_str(), x.error().c_str());
                status = 1;
                break;
            }
            testing::Capture shot;
            if (!testing::waitForPicture(window, expected[i], GameClock::now() + screenPatience,
                                         true, &shot)) {
                std::fprintf(stderr, "screen-frames: the window never showed frame %zu: %s\n%s", i,
                             testing::describeDifference(shot, expected[i]).c_str(),
                             game.err().c_str());
                status = 1;
            }
            writeFrame(std::to_string(i), shot.pixels);
        }
        if (game.running()) testing::typeKey(window, "Escape");
        int ended = game.wait(endPatienceSeconds);
        // A program that shows the right frames but cannot end (a thread
        // stuck on a file it opened) is no good either.
        if (status == 0 && mustEndOnEscape && ended != 0) {
            std::fprintf(stderr,
                         "screen-frames: Escape did not end the program with status 0 (%d)\n%s",
                         ended, game.err().c_str());
            status = 1;
        }
    }
    return status;
}

// The desktop program of this build, copied beside the castle as players
// run it, on a private server.
int readScreenFrames(const std::vector<std::string>& keys) {
    const std::string program = std::filesystem::current_path().string() + "/drusk";
    testing::copyExecutable(DRUSK_BINARY, program);
    int status =
        readProgramFrames({program, {}}, testing::X11Session::Server::Private, keys, false);
    std::filesystem::remove(program);
    return status;
}

int typeChords(const std::string& title, const std::vector<std::string>& chords) {
    testing::X11Session x(640, 480, testing::X11Session::Server::AnyDisplay);
    GameWindow window{&x, title};
    if (!x.ok() || !testing::findGameWindow(window, GameClock::now() + screenPatience)) {
        std::fprintf(stderr, "chords: no window titled \"%s\"\n", title.c_str());
        return 1;
    }
    if (!testing::focusGameWindow(window)) {
        std::fprintf(stderr, "chords: %s\n", x.error().c_str());
        return 1;
    }
    for (const std::string& chord : chords) {
        std::vector<unsigned> keys;
        for (size_t at = 0; at <= chord.size();) {
            size_t plus = std::min(chord.find('+', at), chord.size());
            keys.push_back(static_cast<unsigned>(std::strtoul(chord.c_str() + at, nullptr, 10)));
            at = plus + 1;
        }
        unsigned tapped = keys.back();
        keys.pop_back();
        x.tapKeycode(tapped, keys);
    }
    return 0;
}

int timeTitle(const ProgramCommand& command) {
    testing::X11Session x(640, 480, testing::X11Session::Server::AnyDisplay);
    if (!x.ok()) {
        std::fprintf(stderr, "title-time: no X server: %s\n", x.error().c_str());
        return 1;
    }
    auto spawned = GameClock::now();
    testing::RunningProgram game(command.path, std::filesystem::current_path().string(),
                                 {"DRUSK_SCREEN=sdl", "SDL_AUDIODRIVER=dummy"}, command.arguments);
    GameWindow window{&x};
    auto deadline = spawned + screenPatience;
    if (!testing::findGameWindow(window, deadline) ||
        !testing::waitForPicturePixel(window, 320, 240, testing::flatTitleColour, deadline)) {
        std::fprintf(stderr, "title-time: the title never showed\n%s", game.err().c_str());
        return 1;
    }
    std::chrono::duration<double, std::milli> took = GameClock::now() - spawned;
    std::printf("%.0f\n", took.count());
    // Past the title into play, where Escape ends the game.
    testing::typeKey(window, "space");
    testing::typeKey(window, "Escape");
    game.wait(endPatienceSeconds);
    return 0;
}

int timeEscape(const ProgramCommand& command) {
    testing::X11Session x(640, 480, testing::X11Session::Server::AnyDisplay);
    if (!x.ok()) {
        std::fprintf(stderr, "escape-time: no X server: %s\n", x.error().c_str());
        return 1;
    }
    testing::RunningProgram game(command.path, std::filesystem::current_path().string(),
                                 {"DRUSK_SCREEN=sdl"}, command.arguments);
    GameWindow window{&x};
    auto deadline = GameClock::now() + screenPatience;
    // Play shows once the title's colour has gone from the middle of the
    // picture; only then is Escape the key that ends the game.
    bool playing =
        testing::findGameWindow(window, deadline) &&
        testing::waitForPicturePixel(window, 320, 240, testing::flatTitleColour, deadline) &&
        testing::typeKey(window, "space") &&
        testing::waitForPicturePixel(window, 320, 240, testing::flatTitleColour, deadline, false);
    if (!playing || !testing::typeKey(window, "Escape")) {
        std::fprintf(stderr, "escape-time: play never showed\n%s", game.err().c_str());
        return 1;
    }
    auto escaped = GameClock::now();
    int status = game.wait(endPatienceSeconds);
    std::chrono::duration<double, std::milli> took = GameClock::now() - escaped;
    std::fputs(game.err().c_str(), stderr);
    if (status < 0) {
        std::fputs("escape-time: the program did not end after Escape\n", stderr);
        return 1;
    }
    std::printf("%.0f %d\n", took.count(), status);
    return 0;
}

}  // namespace drusk
