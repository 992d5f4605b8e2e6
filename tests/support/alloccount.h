// SPDX-License-Identifier: GPL-3.0-or-later
// Counts the heap allocations of the calling thread while a scope is open:
// a measure of the work a reader does on hostile input that does not depend
// on how busy the machine is. The counting malloc comes from
// support/alloccount.cpp, which a test program links in; builds with a
// sanitizer keep their own allocator and count nothing (Works() is false).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zt::test {

struct AllocationCount {
    uint64_t calls = 0; // malloc, calloc and realloc calls
    uint64_t bytes = 0; // bytes asked for in them
};

class CountAllocations {
public:
    CountAllocations();
    ~CountAllocations();
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;
    // What the thread allocated since the scope opened.
    AllocationCount Count() const;
    // Whether this program's allocations pass the counter at all.
    static bool Works();

private:
    bool outer_;
};

} // namespace zt::test
