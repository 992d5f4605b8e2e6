// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/treeentrystyle.h"

#include <algorithm>

#include "base/bytes.h"

// The record is built field by field in stored order, so its length comes out as 4+64+4+4+4+2+2 =
// 84 bytes, matching kSize.
std::string TreeEntryStyle::Encode() const {
    std::string out;
    out.reserve(kSize);
    zt::PutLE32(out, uint32_t(version));
    // The face name stops at its first NUL, or after 63 bytes if that comes sooner; with no NUL,
    // find gives npos and min picks 63.
    std::string name = fontName.substr(0, std::min(fontName.find('\0'), kMaxFontName));
    out += name;
    // The zero padding keeps the point size at offset 68 and leaves at least one terminating NUL,
    // e.g. "Arial" gets 59 zero bytes.
    out.append(64 - name.size(), '\0');
    zt::PutLE32(out, uint32_t(fontSize));
    zt::PutLE32(out, uint32_t(textColor));
    zt::PutLE32(out, uint32_t(backColor));
    zt::PutLE16(out, flags);
    zt::PutLE16(out, 0);
    return out;
}

std::optional<TreeEntryStyle> TreeEntryStyle::Decode(std::string_view data) {
    if (data.size() < kSize) return std::nullopt;
    TreeEntryStyle s;
    const char* p = data.data();
    s.version = int32_t(zt::GetLE32(p));
    // Only the 63 name bytes are read, so a name with no NUL in them still ends before offset 67.
    std::string_view name(p + 4, kMaxFontName);
    s.fontName = std::string(name.substr(0, name.find('\0')));
    s.fontSize = int32_t(zt::GetLE32(p + 68));
    s.textColor = int32_t(zt::GetLE32(p + 72));
    s.backColor = int32_t(zt::GetLE32(p + 76));
    s.flags = zt::GetLE16(p + 80);
    return s;
}

std::string TreeBackground::Encode() const {
    // An empty result tells the caller to remove the property.
    if (!colorSet || color == kWhite) return {};
    std::string out;
    out.reserve(kSize);
    zt::PutLE32(out, 1);
    zt::PutLE32(out, 1);
    zt::PutLE32(out, uint32_t(color));
    out.resize(kSize, '\0');
    return out;
}

TreeBackground TreeBackground::Decode(std::string_view data) {
    TreeBackground b;
    if (data.size() < 12) return b;
    // Bit 0 of the flags word at offset 4 is the colour-set flag; without it the colour at offset
    // 8 is not read.
    if ((zt::GetLE32(data.data() + 4) & 1) == 0) return b;
    b.colorSet = true;
    b.color = int32_t(zt::GetLE32(data.data() + 8));
    return b;
}
