// SPDX-License-Identifier: GPL-3.0-or-later
#include "datetext.h"

#include <ctime>

namespace zt {

namespace {

// Converts through localtime_r; a time it cannot convert gives an empty string.
std::string Format(int64_t seconds, const char* pattern) {
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return {};
    char buf[64];
    // strftime returns 0 when the text does not fit in 64 bytes, which also gives an empty string.
    const size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
    return std::string(buf, n);
}

} // namespace

std::string GermanDateTime(int64_t seconds) { return Format(seconds, "%d.%m.%Y %H:%M"); }

std::string GermanDateTimeSeconds(int64_t seconds) { return Format(seconds, "%d.%m.%Y %H:%M:%S"); }

} // namespace zt
