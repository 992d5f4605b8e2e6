// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/pagecolors.h"

#include "base/bytes.h"

namespace zt {

namespace {

// Only the low 24 bits count, so 0x01FFFFFF masks to 0xFFFFFF and reads as no colour; any other
// value is kept.
std::optional<uint32_t> Color(uint32_t rgb) {
    rgb &= 0xFFFFFF;
    if (rgb == PageColors::kNoColor) return std::nullopt;
    return rgb;
}

} // namespace

void PageColors::SetTextBackground(uint32_t rgb) { textBackground = Color(rgb); }
void PageColors::SetFilesBackground(uint32_t rgb) { filesBackground = Color(rgb); }

std::string PageColors::Encode() const {
    if (!textBackground && !filesBackground) return {};
    std::string out;
    out.reserve(kSize);
    // Version 1, then flags with bit 0 for the text colour and bit 1 for the files colour; an
    // unset colour is still written as 0xFFFFFF, and resize zero-fills past the 16 bytes written.
    PutLE32(out, 1);
    PutLE32(out, (textBackground ? 1u : 0u) | (filesBackground ? 2u : 0u));
    PutLE32(out, textBackground.value_or(kNoColor));
    PutLE32(out, filesBackground.value_or(kNoColor));
    out.resize(kSize, '\0');
    return out;
}

PageColors PageColors::Decode(std::string_view data) {
    PageColors c;
    // The version is not checked; data under 8 bytes yields no colours.
    if (data.size() < 8) return c;
    uint32_t flags = GetLE32(data.data() + 4);
    if ((flags & 1) && data.size() >= 12) c.SetTextBackground(GetLE32(data.data() + 8));
    if ((flags & 2) && data.size() >= 16) c.SetFilesBackground(GetLE32(data.data() + 12));
    return c;
}

uint32_t LegacyColorToRgb(uint32_t rrggbb) {
    // Swaps the low and high bytes and keeps the middle: 0x112233 becomes 0x332211; bits above 24
    // are dropped.
    return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
}

} // namespace zt
