// drusk-check: every problem of a castle at once, and a preview of what the
// player will see.
#include <cstdio>
#include <string>
#include <vector>

#include "check/command.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return drusk::check::runCheck(arguments, stdout, stderr);
}
