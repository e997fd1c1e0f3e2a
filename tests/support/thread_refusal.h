// Makes every thread start of the process fail, as a system out of threads
// or of address space does, for tests of what goes on without a thread.
#pragma once

#include <pthread.h>

namespace drusk::testing {

// While one lives, a new thread asks for a stack larger than any address
// space, and its start fails (std::thread throws std::system_error). The
// default stack size comes back when it goes.
class ThreadStartsRefused {
  public:
    ThreadStartsRefused();
    ~ThreadStartsRefused();
    ThreadStartsRefused(const ThreadStartsRefused&) = delete;
    ThreadStartsRefused& operator=(const ThreadStartsRefused&) = delete;

    // Whether a thread start was seen to fail.
    bool ok() const { return ok_; }

  private:
    pthread_attr_t saved_{};
    bool restore_ = false;
    bool ok_ = false;
};

}  // namespace drusk::testing
