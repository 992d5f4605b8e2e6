// SPDX-License-Identifier: GPL-3.0-or-later
// The counting allocator of support/alloccount.h: malloc, calloc and realloc
// of the program count what the current thread asks for while counting is on
// and hand the call to the C library's own allocator; free stays the C
// library's, which takes all of these blocks.
#include "support/alloccount.h"

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZT_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZT_COUNT_ALLOCATIONS 0
#endif
#endif
#if !defined(ZT_COUNT_ALLOCATIONS) && defined(__GLIBC__)
#define ZT_COUNT_ALLOCATIONS 1
#endif
#ifndef ZT_COUNT_ALLOCATIONS
#define ZT_COUNT_ALLOCATIONS 0
#endif

namespace {
thread_local bool tCounting = false;
thread_local zt::test::AllocationCount tCount;

inline void Note(size_t bytes) {
    if (!tCounting) return;
    ++tCount.calls;
    tCount.bytes += bytes;
}
} // namespace

#if ZT_COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);

void* malloc(size_t n) {
    Note(n);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    Note(n * size);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    Note(n);
    return __libc_realloc(p, n);
}
}
#endif

namespace zt::test {

CountAllocations::CountAllocations() : outer_(!tCounting) {
    if (outer_) tCount = {};
    tCounting = true;
}

CountAllocations::~CountAllocations() {
    if (outer_) tCounting = false;
}

AllocationCount CountAllocations::Count() const { return tCount; }

bool CountAllocations::Works() {
    CountAllocations scope;
    void* volatile p = std::malloc(24);
    std::free(p);
    return scope.Count().calls > 0;
}

} // namespace zt::test
