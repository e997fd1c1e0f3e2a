// drusk-check: every problem of a castle at once, and a preview of what the
// player will see.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "check/command.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // The report is the same bytes as on Linux: the C runtime's text mode
    // would end its lines in CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Memory is bounded by what the checker keeps, but a line the game's
    // loader keeps whole can still be more than the machine gives: the
    // author hears why, never an abort.
    try {
        return drusk::check::runCheck(arguments, stdout, stderr);
    } catch (const std::bad_alloc&) {
        std::fputs(
            "drusk-check: out of memory: the castle holds more than this machine lets "
            "the checker keep (a line of game.txt of hundreds of megabytes?)\n",
            stderr);
        return drusk::check::exitUncheckable;
    }
}
