// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/linecode.h"

#include <algorithm>
#include <cstdint>

namespace zt {

namespace {

// A character's position is its six-bit value; positions 0 to 45 also serve as line byte counts,
// so "A" (0) opens the end line.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-.";
constexpr size_t kLineBytes = 45;

// 6-bit value of a line code character, -1 for others.
struct DecodeTable {
    int8_t v[256];
    constexpr DecodeTable() : v() {
        // Everything outside the alphabet, "_" and white space included, decodes as -1, and the
        // callers decide about it.
        for (int i = 0; i < 256; ++i) v[i] = -1;
        for (int i = 0; i < 64; ++i) v[uint8_t(kAlphabet[i])] = int8_t(i);
    }
};
constexpr DecodeTable kDecode;

inline bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

// Example: two bytes give the count character for 2, one group of four (the missing third byte
// taken as 0) and "_", then "A_". Empty input gives just "A_".
std::string EncodeLines(std::string_view bytes) {
    std::string out;
    size_t lines = bytes.size() / kLineBytes + 1;
    // An estimate of four characters per three bytes plus the count and "_" per line.
    out.reserve(bytes.size() / 3 * 4 + lines * 2 + 8);
    for (size_t pos = 0; pos < bytes.size(); pos += kLineBytes) {
        size_t n = std::min(kLineBytes, bytes.size() - pos);
        out.push_back(kAlphabet[n]);
        for (size_t i = 0; i < n; i += 3) {
            uint32_t v = uint32_t(uint8_t(bytes[pos + i])) << 16;
            if (i + 1 < n) v |= uint32_t(uint8_t(bytes[pos + i + 1])) << 8;
            if (i + 2 < n) v |= uint32_t(uint8_t(bytes[pos + i + 2]));
            out.push_back(kAlphabet[(v >> 18) & 63]);
            out.push_back(kAlphabet[(v >> 12) & 63]);
            out.push_back(kAlphabet[(v >> 6) & 63]);
            out.push_back(kAlphabet[v & 63]);
        }
        out.push_back('_');
    }
    out += "A_";
    return out;
}

bool DecodeLines(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size() / 4 * 3);
    size_t pos = 0;
    auto next = [&](int& value) {
        while (pos < text.size() && IsSpace(uint8_t(text[pos]))) ++pos;
        if (pos >= text.size()) return false;
        value = kDecode.v[uint8_t(text[pos++])];
        return true;
    };
    auto expectEnd = [&]() {
        while (pos < text.size() && IsSpace(uint8_t(text[pos]))) ++pos;
        return pos < text.size() && text[pos++] == '_';
    };
    for (;;) {
        int count = 0;
        // A count character outside the alphabet, or input that ends here, fails the whole decode.
        if (!next(count) || count < 0) break;
        if (count == 0) {
            if (expectEnd()) return true;
            break;
        }
        bool ok = true;
        // Each group of four gives three bytes; the count keeps one or two of the last group.
        // Example: count 2 keeps the first two bytes and drops the third.
        for (int i = 0; i < count && ok; i += 3) {
            int q[4];
            for (int k = 0; k < 4 && ok; ++k) ok = next(q[k]) && q[k] >= 0;
            if (!ok) break;
            uint32_t v = uint32_t(q[0]) << 18 | uint32_t(q[1]) << 12 | uint32_t(q[2]) << 6 | uint32_t(q[3]);
            out.push_back(char(v >> 16));
            if (i + 1 < count) out.push_back(char(v >> 8));
            if (i + 2 < count) out.push_back(char(v));
        }
        // Every line must close with "_", white space allowed before it; anything after the end
        // line is not looked at.
        if (!ok || !expectEnd()) break;
    }
    // On any failure the bytes decoded so far are dropped.
    out.clear();
    return false;
}

} // namespace zt
