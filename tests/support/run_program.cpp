/*
 * Starts a program as a child process and collects its output, and reads facts about running
 * processes from /proc. RunningProgram makes a private directory under /tmp and forks. The child
 * sends standard output and error to files there, reads from /dev/null, applies the environment
 * settings and execs the program. The parent polls with wait4 until the child ends or a timeout
 * passes, kills it then, and records its peak resident size. The out and err files are read back
 * afterwards, and the directory goes with the object, so they must be read before it is destroyed.
 */
#include "run_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "temp_dir.h"

extern char** environ;

namespace drusk::testing {

namespace {

// The child side of starting a program: output to files, no input.
[[noreturn]] void execProgram(const std::string& path, const std::string& workingDirectory,
                              const std::vector<std::string>& environment, char* const* argv,
                              const std::string& outPath, const std::string& errPath) {
    // Any failure before exec ends the child at once with 127 through _exit, so the parent sees an
    // ordinary exit status rather than a copy of the test program running on.
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || chdir(workingDirectory.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // "NAME=" sets an empty value; a bare "NAME" removes the variable.
    for (const std::string& setting : environment)
        putenv(strdup(setting.c_str()));
    // execv returns only when it fails; the path is used as given, with no PATH search.
    execv(path.c_str(), argv);
    _exit(127);
}

// Polls every 10 ms rather than blocking so the deadline can be checked. Returns the exit status,
// or -1 when the child died by a signal, was killed here at the deadline, or could not be waited
// for. peakMemoryKib is written only when the child was reaped; ru_maxrss is in KiB on Linux.
int waitFor(int pid, int timeoutSeconds, long* peakMemoryKib) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        int status = 0;
        rusage usage{};
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            *peakMemoryKib = usage.ru_maxrss;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            // SIGKILL cannot be caught, so the blocking wait4 that follows returns promptly and
            // reaps the child, leaving no zombie.
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            *peakMemoryKib = usage.ru_maxrss;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

ProgramRun runProgram(const std::string& path, const std::string& workingDirectory,
                      const std::vector<std::string>& environment, int timeoutSeconds,
                      const std::vector<std::string>& arguments) {
    // out and err are read while program still lives, because its destructor removes the capture
    // directory.
    RunningProgram program(path, workingDirectory, environment, arguments);
    ProgramRun run;
    run.exitStatus = program.wait(timeoutSeconds);
    run.out = program.out();
    run.err = program.err();
    return run;
}

RunningProgram::RunningProgram(const std::string& path, const std::string& workingDirectory,
                               const std::vector<std::string>& environment,
                               const std::vector<std::string>& arguments) {
    char pattern[] = "/tmp/drusk-run-XXXXXX";
    // When mkdtemp fails captureDir_ stays empty, and the destructor removes nothing.
    if (mkdtemp(pattern)) captureDir_ = pattern;
    std::string outPath = captureDir_ + "/out", errPath = captureDir_ + "/err";
    // Built before the fork: the child of a threaded process should not
    // allocate.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // execv needs the list ended by a null pointer; the entries point into path and arguments,
    // which the child has as its own copies after fork.
    argv.push_back(nullptr);
    pid_ = fork();
    // A fork that returns -1 leaves pid_ negative, so wait() returns -1 and running() returns
    // false.
    if (pid_ == 0) execProgram(path, workingDirectory, environment, argv.data(), outPath, errPath);
}

RunningProgram::~RunningProgram() {
    // Inside a member, wait names RunningProgram::wait, so this is a wait with a zero timeout: one
    // non-blocking check, then SIGKILL and reaping of a child still running.
    if (pid_ > 0 && status_ == -1) wait(0);
    std::error_code ignored;
    if (!captureDir_.empty()) std::filesystem::remove_all(captureDir_, ignored);
}

// status_ is -1 until the child is reaped, then its exit status, or -2 for a signal death or kill.
// wait4 returning 0 means still running; an error reports not running but leaves status_ at -1.
bool RunningProgram::running() {
    if (pid_ <= 0 || status_ != -1) return false;
    int status = 0;
    rusage usage{};
    pid_t done = wait4(pid_, &status, WNOHANG, &usage);
    if (done != pid_) return done == 0;
    peakMemoryKib_ = usage.ru_maxrss;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    return false;
}

int RunningProgram::wait(int timeoutSeconds) {
    if (pid_ <= 0) return -1;
    // A later call returns the saved result, with -2 mapped to -1.
    if (status_ != -1) return status_ < 0 ? -1 : status_;
    int status = waitFor(pid_, timeoutSeconds, &peakMemoryKib_);
    status_ = status < 0 ? -2 : status;
    return status;
}

std::string RunningProgram::out() const {
    return readFile(captureDir_ + "/out");
}
std::string RunningProgram::err() const {
    return readFile(captureDir_ + "/err");
}

namespace {

// A signal mask of /proc/PID/status ("SigCgt:", "SigIgn:"), 0 when absent.
unsigned long long signalMask(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind at position 0 is a prefix test; the mask is hexadecimal, and strtoull skips the
        // tab after the colon.
        if (line.rfind(field, 0) == 0)
            return std::strtoull(line.c_str() + field.size(), nullptr, 16);
    }
    return 0;
}

bool inMask(unsigned long long mask, int signalNumber) {
    // Bit n-1 stands for signal n: SIGTERM, 15, is bit 14, 0x4000.
    return mask & (1ull << (signalNumber - 1));
}

}  // namespace

bool catchesSignals(int pid, const std::vector<int>& signalNumbers) {
    unsigned long long caught = signalMask(pid, "SigCgt:");
    for (int signalNumber : signalNumbers) {
        if (!inMask(caught, signalNumber)) return false;
    }
    return true;
}

bool ignoresSignal(int pid, int signalNumber) {
    return inMask(signalMask(pid, "SigIgn:"), signalNumber);
}

bool processSleeps(int pid) {
    // The state follows the command name, which is in parentheses and may
    // hold spaces of its own.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    size_t end = line.rfind(')');
    // The state letter sits two characters after the last ')', past one space: in "42 (a) b) S 1"
    // the last ')' is followed by " S". 'S' is an interruptible sleep.
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

long processMemoryKib(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon check keeps a field name from matching a longer name with the same start; atol
        // skips the spaces and stops at " kB".
        if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 &&
            line[field.size()] == ':') {
            return std::atol(line.c_str() + field.size() + 1);
        }
    }
    return -1;
}

void copyExecutable(const std::string& from, const std::string& to) {
    // overwrite_existing lets a test copy over a file of the same name.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace drusk::testing
