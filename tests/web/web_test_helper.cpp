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
//   web_test_helper escape-time PROGRAM [ARG...]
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
// title picture; then it ends the program. escape-time starts it the same
// way, plays past the title, types Escape and prints the milliseconds from
// the key to the program's end and its exit status, with the program's
// standard error on its own.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "helper_castles.h"
#include "helper_frames.h"
#include "helper_window.h"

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
    if (command == "escape-time" && argc > 2)
        return timeEscape({argv[2], std::vector<std::string>(argv + 3, argv + argc)});
    if (command == "message" && argc == 4) {
        framesDir = argv[2];
        std::filesystem::create_directories(framesDir);
        return composeMessage(argv[3]);
    }
    std::fputs(
        "usage: web_test_helper castle DIR | vorbis-music FILE | frames OUT_DIR [KEY...] | "
        "screen-frames OUT_DIR [KEY...] | program-frames OUT_DIR PROGRAM [ARG...] -- [KEY...] | "
        "message OUT_DIR TEXT | frame-at OUT_DIR COLUMN ROW FACING KEY | chords TITLE CHORD... | "
        "rooms-castle DIR ROOMS | title-time PROGRAM [ARG...] | escape-time PROGRAM [ARG...]\n",
        stderr);
    return 2;
}
