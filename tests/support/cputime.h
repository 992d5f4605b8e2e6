// SPDX-License-Identifier: GPL-3.0-or-later
// The processor time the calling thread has used: a measure of work that,
// unlike the wall clock, does not grow while other programs have the
// processor. Tests that must show a reader gives up quickly bound this.
#pragma once

#include <chrono>
#include <ctime>

namespace zt::test {

inline std::chrono::nanoseconds ThreadCpuTime() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

} // namespace zt::test
