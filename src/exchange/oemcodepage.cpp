// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/oemcodepage.h"

#include "base/cp1252.h"
#include "text/rtfcodepage.h"

#include <array>

namespace zt {

namespace {

// Both directions come from one pass over the upper half of IBM 850. An OEM byte whose character
// has a Windows-1252 byte at 0x80 or above fills both tables; every other entry keeps "_".
struct Tables {
    std::array<char, 256> toOem{};
    std::array<char, 256> toAnsi{};
    Tables() {
        const RtfCodePage& oem = RtfCodePageFor(850);
        toOem.fill('_');
        toAnsi.fill('_');
        // Bytes below 0x80 map to themselves in both directions.
        for (int b = 0; b < 0x80; ++b) toOem[size_t(b)] = toAnsi[size_t(b)] = char(b);
        for (int o = 0x80; o < 0x100; ++o) {
            char32_t cp = oem.Map(uint8_t(o));
            int a = cp ? UnicodeToCp1252(cp) : -1;
            if (a >= 0x80) {
                toAnsi[size_t(o)] = char(a);
                toOem[size_t(a)] = char(o);
            }
        }
    }
};

const Tables& T() {
    // Built once, on the first call, and shared by both directions.
    static const Tables tables;
    return tables;
}

std::string Map(std::string_view in, const std::array<char, 256>& table) {
    std::string out(in.size(), '\0');
    // The cast keeps bytes from 0x80 up as indices 128 to 255.
    for (size_t i = 0; i < in.size(); ++i) out[i] = table[static_cast<unsigned char>(in[i])];
    return out;
}

} // namespace

std::string AnsiToOem(std::string_view ansi) { return Map(ansi, T().toOem); }
std::string OemToAnsi(std::string_view oem) { return Map(oem, T().toAnsi); }

} // namespace zt
