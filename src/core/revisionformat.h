// SPDX-License-Identifier: GPL-3.0-or-later
// The element codes and encodings shared by the revision container's reader
// and writers (see revisions.h for the layout). Internal to the core.
#pragma once

#include "core/ztexception.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zt::rev {

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctets = 0x04;
constexpr uint8_t kContext0 = 0x80; // revision time, compressed chunk, checksum
constexpr uint8_t kContext1 = 0x81; // visibility; byte blocks in bodies
constexpr uint8_t kBodyInteger = 0xC0;
constexpr uint8_t kBodyString = 0xC1;
constexpr size_t kShaSize = 20;

inline const std::string_view kOpen("\x30\x80", 2);
inline const std::string_view kClose("\0\0", 2);

// A definite BER length in its shortest form. An element longer than four
// length bytes can say cannot be written.
inline void AppendLength(std::string& out, uint64_t n) {
    if (n > 0xFFFFFFFFu) ThrowDamaged("element longer than 4 GB");
    if (n < 0x80) {
        out.push_back(char(n));
        return;
    }
    const int bytes = n <= 0xFF ? 1 : n <= 0xFFFF ? 2 : n <= 0xFFFFFF ? 3 : 4;
    out.push_back(char(0x80 + bytes));
    for (int i = bytes - 1; i >= 0; --i) out.push_back(char((n >> (8 * i)) & 0xFF));
}

inline void AppendBE32(std::string& out, uint32_t v) {
    out.push_back(char(v >> 24));
    out.push_back(char(v >> 16));
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}

inline uint32_t GetBE32(const char* p) {
    auto b = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// Body elements: a string (C1), an integer (C0 04), the head of a byte block (81).
inline void AppendString(std::string& out, std::string_view s) {
    out.push_back(char(kBodyString));
    AppendLength(out, s.size());
    out.append(s);
}
inline void AppendInteger(std::string& out, int32_t v) {
    out.append("\xC0\x04", 2);
    AppendBE32(out, uint32_t(v));
}
inline void AppendBlockHead(std::string& out, uint64_t n) {
    out.push_back(char(kContext1));
    AppendLength(out, n);
}

} // namespace zt::rev
