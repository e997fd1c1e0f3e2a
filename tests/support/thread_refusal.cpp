/*
 * Sets the process-wide default thread attributes to an impossibly large stack and checks with one
 * trial thread that thread starts now fail. The saved defaults are put back on destruction.
 */
#include "thread_refusal.h"

#include <cstddef>
#include <system_error>
#include <thread>

namespace drusk::testing {

namespace {

// 64 TiB: no mapping that large is granted.
constexpr size_t refusedStackBytes = size_t{1} << 46;

}  // namespace

ThreadStartsRefused::ThreadStartsRefused() {
    // restore_ is set only once saved_ holds the defaults, so the destructor never installs
    // attributes that were not read.
    if (pthread_getattr_default_np(&saved_) != 0) return;
    restore_ = true;
    pthread_attr_t huge;
    if (pthread_attr_init(&huge) != 0) return;
    bool set = pthread_attr_setstacksize(&huge, refusedStackBytes) == 0 &&
               pthread_setattr_default_np(&huge) == 0;
    pthread_attr_destroy(&huge);
    if (!set) return;
    try {
        std::thread([] {}).join();
    } catch (const std::system_error&) {
        ok_ = true;
    }
}

ThreadStartsRefused::~ThreadStartsRefused() {
    if (!restore_) return;
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
}

}  // namespace drusk::testing
