// Timing a whole program run from outside: spawn to exit, output thrown
// away, as a castle author or a player meets the program.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace drusk::bench {

// Runs argv[0] (looked up in PATH) with standard output into /dev/null; the
// wall time from the spawn to its exit in milliseconds, or a negative
// value when it could not be started or did not exit with `expectedStatus`.
inline double timeQuietRun(const std::vector<std::string>& arguments, int expectedStatus = 0) {
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    auto start = std::chrono::steady_clock::now();
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expectedStatus) return -1;
    return ms;
}

// The voluntary and forced context switches of the thread whose /proc
// directory is `task` (/proc/<pid>/task/<tid>, or /proc/thread-self): each
// is a wake-up.
inline long contextSwitches(const std::string& task) {
    std::ifstream status(task + "/status");
    std::string line;
    long total = 0;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            total += std::atol(line.c_str() + line.find(':') + 1);
        }
    }
    return total;
}

}  // namespace drusk::bench
