// drusk-check: every problem of a castle at once, and a preview of what the
// player will see.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "check/command.h"
#include "textin/program.h"

int main(int argc, char** argv) {
    // The report is the same bytes on every system.
    drusk::writeStandardStreamsAsBytes();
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
