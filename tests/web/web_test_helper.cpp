// The native side of the browser test: writes the test's own castle, and
// composes the frames the desktop program shows for a castle and a row of
// keys, with the program's own start-up, title and play-loop passes
// (game/play.h, which game/main.cpp runs) on the null screen. Run from a
// copy of itself beside the castle, as the program is.
//
//   web_test_helper castle DIR
//   web_test_helper vorbis-music FILE
//   web_test_helper frames OUT_DIR [KEY...]
//   web_test_helper screen-frames OUT_DIR [KEY...]
//   web_test_helper program-frames OUT_DIR PROGRAM [ARG...] -- [KEY...]
//   web_test_helper message OUT_DIR TEXT
//   web_test_helper frame-at OUT_DIR COLUMN ROW FACING KEY
//   web_test_helper chords TITLE CHORD...
//   web_test_helper rooms-castle DIR ROOMS
//   web_test_helper title-time PROGRAM [ARG...]
//
// vorbis-music writes a looping tracker module whose only sample is kept
// Ogg Vorbis compressed, as MO3 files keep theirs. frames writes OUT_DIR/0.rgba for the title and
// OUT_DIR/N.rgba for the screen after the N-th key (up, down, left, right, or one character); each
// is 640 by 480 pixels of red, green, blue and alpha bytes, as a canvas
// reads back. message writes OUT_DIR/final.rgba: a fatal message on a fresh
// screen, as the program shows one that stops it before anything else is
// drawn (its path in the browser differs from any path the helper could run
// from).
//
// frame-at writes OUT_DIR/frame.rgba: the frame of a player standing in
// the cell with the facing (0 north, 1 west, 2 south, 3 east) who presses
// the key, as the castle editor previews it; a fatal event's frame is the
// game-over picture over it, as the game shows until the next key.
//
// screen-frames writes the same files, read back from the screen: the real
// program, copied beside the castle, plays it in a window on a private
// Xvfb, the keys typed through the X server. The program gives no sign that
// it has dealt with a key, so each frame composed as above says what to
// wait for; a frame the window never shows ends the helper with status 1
// and where it differed.
//
// program-frames does the same with the program it is given, started with
// its arguments in the castle's folder (`wine drusk.exe` for the Windows
// build), on the X server in DISPLAY, whose screen must be 640 by 480 (a
// private Xvfb when DISPLAY is unset); after the last frame, Escape must end
// the program with status 0.
//
// chords types at the window titled TITLE on the X server in DISPLAY, by
// key code, so the server's layout says what each key is: a chord is key
// codes joined by "+", the last tapped while the others are held ("108+24"
// is AltGr+Q on a German layout).
//
// rooms-castle writes a castle of flat pictures whose first ROOMS cells are
// rooms (48: every cell), and title-time starts the program with its
// arguments in the castle's folder, on the X server in DISPLAY, and prints
// the milliseconds from the spawn until its window shows that castle's
// title picture; then it ends the program.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "castle_writer.h"
#include "game/play.h"
#include "game_window.h"
#include "run_program.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "textin/field_reader.h"
#include "textin/program.h"
#include "tools/module_writer.h"
#include "tools/ogg_writer.h"
#include "tools/write_file.h"
#include "x11_session.h"

namespace drusk {
namespace {

// Every picture of the castle is a pattern no two places share, so a frame
// of the wrong room, facing or scale cannot pass for the right one.
std::vector<uint32_t> patternPicture(uint32_t seed) {
    std::vector<uint32_t> colours(640 * 480);
    for (uint32_t y = 0; y < 480; ++y) {
        for (uint32_t x = 0; x < 640; ++x) {
            uint32_t red = (x + seed * 37) & 0xFF;
            uint32_t green = (y + seed * 91) & 0xFF;
            uint32_t blue = ((x / 8 + y / 8) % 2 ? 0xC0 : 0x30) ^ (seed * 16 & 0xFF);
            colours[y * 640 + x] = 0xFF000000 | red << 16 | green << 8 | blue;
        }
    }
    return colours;
}

// Three rooms in an L: (0,0) and (1,0) in the top row, (1,1) below. The
// start is (0,0) facing east; arriving in (1,0) facing east says something
// on two lines and plays a sound.
int writeCastle(const std::string& dir) {
    std::string game = "1,1,0,0,0,0\n0,1,0,0,0,0\n";
    for (int row = 2; row < 8; ++row)
        game += "0,0,0,0,0,0\n";
    game += "0,0,3\n'\n0,1,e,_,chime,Welcome to the east room^Two lines of text\n";
    // The views are numbered in the order the castle writer asks for them.
    uint32_t nextView = 1;
    auto paint = [&nextView](const std::string& name) {
        if (name == "img/titlecard.bmp") return patternPicture(100);
        if (name == "img/gameover.bmp") return patternPicture(200);
        return patternPicture(nextView++);
    };
    if (!testing::writeCastle(dir, game, paint)) return 1;
    std::vector<float> tone(22050);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.4f * std::sin(static_cast<float>(i) * 0.06f);
    PcmSound sound{tone.data(), static_cast<int64_t>(tone.size()), 1, 44100};
    return writeOggVorbis(dir + "/sfx/chime.ogg", sound) == 0 ? 0 : 1;
}

// One second of a 440 Hz tone as the only sample of a looping module.
int writeVorbisMusic(const std::string& path) {
    constexpr int32_t rate = 22050;
    std::vector<float> tone(rate);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.8f * std::sin(static_cast<float>(i) * 2.0f * 3.14159265f * 440.0f / rate);
    PcmSound sound{tone.data(), static_cast<int64_t>(tone.size()), 1, rate};
    return writeVorbisSampleModule(path, sound) == 0 ? 0 : 1;
}

std::string framesDir;
constexpr int rgbaBytes = 4;
constexpr uint32_t rgbMask = 0x00FFFFFF;

// A frame as 0x00RRGGBB pixels, rows top to bottom: as the screen shows
// it and as the window's read-back gives it.
using Frame = std::vector<uint32_t>;

Frame shownFrame() {
    Frame pixels;
    const Screen* screen = currentScreen();
    if (!screen) return pixels;
    pixels.reserve(static_cast<size_t>(screen->width) * screen->height);
    for (int32_t y = 0; y < screen->height; ++y) {
        const uint32_t* row = screenRow(*screen, screen->shownPage, y);
        for (int32_t x = 0; x < screen->width; ++x)
            pixels.push_back(row[x] & rgbMask);
    }
    return pixels;
}

// Red, green, blue and alpha bytes, as a canvas reads back.
void writeFrame(const std::string& name, const Frame& pixels) {
    std::string bytes;
    bytes.reserve(pixels.size() * rgbaBytes);
    for (uint32_t pixel : pixels) {
        bytes.push_back(static_cast<char>(pixel >> 16 & 0xFF));
        bytes.push_back(static_cast<char>(pixel >> 8 & 0xFF));
        bytes.push_back(static_cast<char>(pixel & 0xFF));
        bytes.push_back(static_cast<char>(0xFF));
    }
    std::ofstream(framesDir + "/" + name + ".rgba", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The composed frames, in order: the title, then one after each key.
std::vector<Frame> composedFrames;

void writeScreen(const std::string& name) {
    if (!currentScreen()) return;
    Frame pixels = shownFrame();
    writeFrame(name, pixels);
    composedFrames.push_back(std::move(pixels));
}

// Runs before the screen closes, so a fatal message is still on it.
void writeFinalScreen() {
    if (currentScreen()) writeFrame("final", shownFrame());
}

KeyCode keyFromName(const std::string& name) {
    if (name == "up") return extendedKey(0x48);
    if (name == "down") return extendedKey(0x50);
    if (name == "left") return extendedKey(0x4B);
    if (name == "right") return extendedKey(0x4D);
    return name.size() == 1 ? static_cast<KeyCode>(name[0]) : noKey;
}

// The program's start-up and play loop, with the keys given one at a time
// as a player types them: each after the game has dealt with the one before.
// The title's key is taken by waitKey as main takes it, and a fatal event
// goes back to the title as there.
int composeFrames(const std::vector<std::string>& keys) {
    setenv("DRUSK_SCREEN", "null", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    static Game game;
    if (!startGame(game)) return 1;
    PlayerState player = game.data.start;
    showTitle();
    writeScreen("0");
    bool atTitle = true;
    uint8_t redrawPending = 1;
    for (size_t i = 0; i < keys.size(); ++i) {
        pushKey(keyFromName(keys[i]));
        if (atTitle) {
            waitKey();
            atTitle = false;
            redrawPending = 1;
        }
        // The first pass after the title draws without a key; the key the
        // player types next is taken by the pass after it.
        PassEnd end = playPass(game, player, redrawPending);
        while (end == PassEnd::Going && redrawPending)
            end = playPass(game, player, redrawPending);
        if (end == PassEnd::Restart) {
            player = game.data.start;
            showTitle();
            atTitle = true;
        }
        writeScreen(std::to_string(i + 1));
        if (end == PassEnd::Quit) break;
    }
    closeScreen();
    return 0;
}

int composeFrameAt(int32_t column, int32_t row, int32_t facing, const std::string& key) {
    setenv("DRUSK_SCREEN", "null", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    static Game game;
    if (!startGame(game)) return 1;
    PlayerState player{column, row, facing};
    // The key the frame is composed with, then one for the wait a fatal
    // event makes, which would otherwise never end.
    pushKey(keyFromName(key));
    pushKey(keyFromName(" "));
    uint8_t redrawPending = 0;
    const PassEnd end = playPass(game, player, redrawPending);
    writeFrame("frame", shownFrame());
    closeScreen();
    return end == PassEnd::Quit ? 1 : 0;
}

using testing::GameClock;
using testing::GameWindow;

constexpr auto screenPatience = std::chrono::seconds(30);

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

// The program whose window is read, as it is started.
struct ProgramCommand {
    std::string path;
    std::vector<std::string> arguments;
};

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
            if (i > 0 && !testing::typeKey(window, xKeyName(keys[i - 1]))) {
                std::fprintf(stderr, "screen-frames: no X key for \"%s\"\n", keys[i - 1].c_str());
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
        int ended = game.wait(10);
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
    x.focus(window.id);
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

int writeRoomsCastle(const std::string& dir, int rooms) {
    return testing::writeCastle(dir, testing::roomsCastleText(rooms)) ? 0 : 1;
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
    game.wait(10);
    return 0;
}

int composeMessage(const std::string& text) {
    if (openMemoryScreen(640, 480, 32, 2, fullScreen | alphaPrimitives) != 0) return 1;
    printLine(text);
    writeFinalScreen();
    closeScreen();
    return 0;
}

}  // namespace
}  // namespace drusk

int main(int argc, char** argv) {
    using namespace drusk;
    std::string command = argc > 2 ? argv[1] : "";
    if (command == "castle") return writeCastle(argv[2]);
    if (command == "vorbis-music") return writeVorbisMusic(argv[2]);
    if (command == "frames") {
        framesDir = argv[2];
        std::filesystem::create_directories(framesDir);
        return composeFrames(std::vector<std::string>(argv + 3, argv + argc));
    }
    if (command == "screen-frames") {
        framesDir = argv[2];
        std::filesystem::create_directories(framesDir);
        return readScreenFrames(std::vector<std::string>(argv + 3, argv + argc));
    }
    if (command == "frame-at" && argc == 7) {
        framesDir = argv[2];
        std::filesystem::create_directories(framesDir);
        return composeFrameAt(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
    }
    if (command == "program-frames" && argc > 3) {
        framesDir = argv[2];
        std::filesystem::create_directories(framesDir);
        std::vector<std::string> words(argv + 4, argv + argc);
        auto keysFrom = std::find(words.begin(), words.end(), "--");
        ProgramCommand program{argv[3], std::vector<std::string>(words.begin(), keysFrom)};
        std::vector<std::string> keys(keysFrom == words.end() ? words.end() : keysFrom + 1,
                                      words.end());
        return readProgramFrames(program, testing::X11Session::Server::AnyDisplay, keys, true);
    }
    if (command == "chords")
        return typeChords(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (command == "rooms-castle" && argc == 4)
        return writeRoomsCastle(argv[2], std::atoi(argv[3]));
    if (command == "title-time") {
        return timeTitle({argv[2], std::vector<std::string>(argv + 3, argv + argc)});
    }
    if (command == "message" && argc == 4) {
        framesDir = argv[2];
        std::filesystem::create_directories(framesDir);
        return composeMessage(argv[3]);
    }
    std::fputs(
        "usage: web_test_helper castle DIR | vorbis-music FILE | frames OUT_DIR [KEY...] | "
        "screen-frames OUT_DIR [KEY...] | program-frames OUT_DIR PROGRAM [ARG...] -- [KEY...] | "
        "message OUT_DIR TEXT | frame-at OUT_DIR COLUMN ROW FACING KEY | chords TITLE CHORD... | "
        "rooms-castle DIR ROOMS | title-time PROGRAM [ARG...]\n",
        stderr);
    return 2;
}
