// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/rtfhtml/rtfflatten.h"

#include <algorithm>
#include <cstdint>

namespace zt::rtfhtml {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Walks `rtf` and hands every brace with the depth it opens or closes to
// `brace`, which answers whether to keep it; the bytes go to `keep`.
template <class Brace, class Keep>
void Walk(std::string_view rtf, Brace brace, Keep keep) {
    int depth = 0;
    size_t i = 0;
    const size_t n = rtf.size();
    while (i < n) {
        const char c = rtf[i];
        if (c == '{') {
            ++depth;
            if (brace(depth, true)) keep(rtf.substr(i, 1));
            ++i;
            continue;
        }
        if (c == '}') {
            if (depth > 0 && brace(depth, false)) keep(rtf.substr(i, 1));
            if (depth > 0) --depth;
            ++i;
            continue;
        }
        if (c != '\\' || i + 1 >= n) {
            size_t j = i + 1;
            while (j < n && rtf[j] != '{' && rtf[j] != '}' && rtf[j] != '\\') ++j;
            keep(rtf.substr(i, j - i));
            i = j;
            continue;
        }
        // A control word: letters, an optional signed number, one space.
        size_t j = i + 1;
        if (!IsLetter(rtf[j])) {
            keep(rtf.substr(i, 2)); // a control symbol, "\{" and "\}" among them
            i += 2;
            continue;
        }
        while (j < n && IsLetter(rtf[j])) ++j;
        const bool bin = rtf.substr(i + 1, j - i - 1) == "bin";
        const size_t numStart = j;
        if (j < n && rtf[j] == '-') ++j;
        while (j < n && IsDigit(rtf[j]) && j - numStart < 11) ++j;
        uint64_t count = 0;
        if (bin)
            for (size_t k = numStart; k < j; ++k)
                if (IsDigit(rtf[k])) count = count * 10 + uint64_t(rtf[k] - '0');
        if (j < n && rtf[j] == ' ') ++j;
        if (bin) j = size_t(std::min<uint64_t>(n, j + count)); // raw bytes follow
        keep(rtf.substr(i, j - i));
        i = j;
    }
}

} // namespace

bool NestsDeeperThan(std::string_view rtf, int maxDepth) {
    if (std::count(rtf.begin(), rtf.end(), '{') <= maxDepth) return false;
    bool deeper = false;
    Walk(
        rtf, [&](int depth, bool) { return !(deeper |= depth > maxDepth); }, [](std::string_view) {});
    return deeper;
}

std::string FlattenDeepGroups(std::string_view rtf, int keepDepth) {
    std::string out;
    out.reserve(rtf.size());
    Walk(
        rtf, [&](int depth, bool) { return depth <= keepDepth; }, [&](std::string_view s) { out.append(s); });
    return out;
}

} // namespace zt::rtfhtml
