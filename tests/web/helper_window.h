// The real program played in a window on an X server, read back and timed.
#pragma once

#include <string>
#include <vector>

#include "x11_session.h"

namespace drusk {

// The program whose window is read, as it is started.
struct ProgramCommand {
    std::string path;
    std::vector<std::string> arguments;
};

// Plays the castle in the current folder with the program and writes the
// frames its window showed in place of the composed ones; a frame the
// window never shows ends it with status 1 and where it differed.
int readProgramFrames(const ProgramCommand& command, testing::X11Session::Server server,
                      const std::vector<std::string>& keys, bool mustEndOnEscape);
// The same with this build's desktop program on a private server.
int readScreenFrames(const std::vector<std::string>& keys);
// Types chords of key codes at the window titled `title`.
int typeChords(const std::string& title, const std::vector<std::string>& chords);
// Prints the milliseconds from the program's spawn to its title picture.
int timeTitle(const ProgramCommand& command);
// Plays past the title, types Escape and prints the milliseconds from the
// key to the program's end and its exit status; the program's standard
// error goes to the helper's. Status 1 when the program never ended.
int timeEscape(const ProgramCommand& command);

}  // namespace drusk
