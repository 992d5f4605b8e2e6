// SPDX-License-Identifier: GPL-3.0-or-later
// The sizes and dates the property dialogs show: a page's or a subtree's
// text and file sizes, a time stamp and a byte count in words.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

class CZTDocument;
class CZTPageNode;

namespace zt::ui {

// Sizes of a page's text and files: uncompressed and compressed bytes.
struct CZTSizes {
    int64_t files = 0;
    int64_t text = 0, textCompressed = 0;
    int64_t all = 0, allCompressed = 0;
    bool known = true;
};
CZTSizes PageSizes(CZTDocument& doc, int32_t ident);
// The sizes of the subtree of `start` added up (the whole document when
// `start` is null); `pages` receives the number of pages walked.
CZTSizes SubtreeSizes(CZTDocument& doc, const CZTPageNode* start, size_t& pages);

// "%c" of a time stamp in local time (a non-positive stamp shows as 1).
QString FormatStamp(int64_t stamp);
QString FormatBytes(int64_t bytes, int64_t compressed);

} // namespace zt::ui
