// The POSIX form of the allocation probe: the sanitizers' hooks where they
// own malloc, else stand-ins for the C library's allocator.
#include <cerrno>
#include <cstdlib>

#include "allocation_probe_platform.h"
#include "sanitizer_build.h"

using drusk::testing::recordAllocation;

#ifdef DRUSK_SANITIZER_BUILD
// The sanitizers own malloc; they tell their hooks of every block. (Not
// every compiler ships the header that declares this.)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {
void onMalloc(const volatile void*, size_t size) {
    recordAllocation(size);
}
void onFree(const volatile void*) {}
const int installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
}  // namespace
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
    recordAllocation(size);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    recordAllocation(count * size);
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    recordAllocation(size);
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
    recordAllocation(size);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    recordAllocation(size);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    recordAllocation(size);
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
