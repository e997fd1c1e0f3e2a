#include "allocation_probe.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "sanitizer_build.h"

namespace {

std::atomic<size_t> largest{0};

void record(size_t size) {
    size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
}

}  // namespace

#ifdef DRUSK_SANITIZER_BUILD
// The sanitizers own malloc; they tell their hooks of every block. (Not
// every compiler ships the header that declares this.)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {
void onMalloc(const volatile void*, size_t size) {
    record(size);
}
void onFree(const volatile void*) {}
const int installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
}  // namespace
#elif defined(_WIN32)
// Every allocation of the program goes through malloc and its relatives,
// operator new and the containers included, which the program links by name
// from the C runtime's DLL: these take their place and call the DLL's own,
// found by name, so a block is always freed by the heap that gave it.
#include <windows.h>

namespace {

// Looked up at the first call, without a guarded static: the guard's own
// lock may ask for memory on its first use.
template <typename Function>
Function runtimeFunction(std::atomic<Function>& cached, const char* name) {
    Function found = cached.load(std::memory_order_acquire);
    if (!found) {
        found = reinterpret_cast<Function>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), name)));
        cached.store(found, std::memory_order_release);
    }
    return found;
}

std::atomic<void* (*)(size_t)> runtimeMalloc;
std::atomic<void* (*)(size_t, size_t)> runtimeCalloc;
std::atomic<void* (*)(void*, size_t)> runtimeRealloc;
std::atomic<void (*)(void*)> runtimeFree;

}  // namespace

extern "C" {
void* malloc(size_t size) {
    record(size);
    return runtimeFunction(runtimeMalloc, "malloc")(size);
}
void* calloc(size_t count, size_t size) {
    record(count * size);
    return runtimeFunction(runtimeCalloc, "calloc")(count, size);
}
void* realloc(void* p, size_t size) {
    record(size);
    return runtimeFunction(runtimeRealloc, "realloc")(p, size);
}
void free(void* p) {
    runtimeFunction(runtimeFree, "free")(p);
}
}
#else
// Every allocation of the process goes through malloc and its relatives,
// operator new and the containers included; these stand in for the C
// library's own.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t size) {
    record(size);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    record(count * size);
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    record(size);
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
    record(size);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    record(size);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    record(size);
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) {
    __libc_free(p);
}
}
#endif

namespace drusk::testing {

void resetAllocationProbe() {
    largest = 0;
}

size_t largestAllocation() {
    return largest.load();
}

}  // namespace drusk::testing
