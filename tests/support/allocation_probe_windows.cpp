// The Windows form of the allocation probe. Every allocation of the program
// goes through malloc and its relatives, operator new and the containers
// included, which the program links by name from the C runtime's DLL:
// these take their place and call the DLL's own, found by name, so a block
// is always freed by the heap that gave it.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "allocation_probe_platform.h"

using drusk::testing::recordAllocation;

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
    recordAllocation(size);
    return runtimeFunction(runtimeMalloc, "malloc")(size);
}
void* calloc(size_t count, size_t size) {
    recordAllocation(count * size);
    return runtimeFunction(runtimeCalloc, "calloc")(count, size);
}
void* realloc(void* p, size_t size) {
    recordAllocation(size);
    return runtimeFunction(runtimeRealloc, "realloc")(p, size);
}
void free(void* p) {
    runtimeFunction(runtimeFree, "free")(p);
}
}
