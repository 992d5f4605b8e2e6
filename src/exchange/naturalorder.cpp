// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/naturalorder.h"

#include "base/cp1252.h"

namespace zt {

namespace {

// A character folded for comparing: ASCII and Latin-1 letters to lower case.
char32_t Fold(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

// -1, 0, 1 for the folded names with digit runs as numbers.
int CompareNatural(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        size_t ni = i, nj = j;
        const char32_t ca = DecodeUtf8(a, ni), cb = DecodeUtf8(b, nj);
        if (IsDigit(ca) && IsDigit(cb)) {
            // Skip leading zeros, then the longer run is the larger number.
            size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0') ++si;
            while (sj < b.size() && b[sj] == '0') ++sj;
            size_t ei = si, ej = sj;
            while (ei < a.size() && IsDigit(char32_t(a[ei]))) ++ei;
            while (ej < b.size() && IsDigit(char32_t(b[ej]))) ++ej;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            const int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj));
            if (c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const char32_t fa = Fold(ca), fb = Fold(cb);
        if (fa != fb) return fa < fb ? -1 : 1;
        i = ni;
        j = nj;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

} // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
    const int c = CompareNatural(a, b);
    if (c != 0) return c < 0;
    return a < b;
}

} // namespace zt
