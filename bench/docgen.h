// SPDX-License-Identifier: GPL-3.0-or-later
// Synthetic documents for benchmarks: N pages of RTF text and attached files
// of given sizes, made from a fixed seed so that every run sees the same bytes.
#pragma once

#include "core/document.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zt::bench {

struct DocLayout {
    int pages = 1000;
    size_t textBytes = 20000;              // RTF text per page (about)
    // With textMin > 0 every page gets a text of textMin..textBytes bytes,
    // spread evenly on a logarithmic scale (most pages short, some long).
    size_t textMin = 0;
    std::vector<size_t> fileSizes;         // attached files, spread over the pages
    // Kinds of the files in turn: 0 text-like, 1 binary that compresses a
    // little, 2 random bytes that do not compress (photos, archives).
    int fileKinds = 2;
    // Texts and files kept in stored blocks (no deflate), as a revision body
    // keeps them: generating is then mostly the save's own work.
    bool storedTexts = false;
    uint32_t seed = 42;
};

// Fills `doc` (new) with pages and files; returns the total of the
// uncompressed bytes (texts and files).
uint64_t Generate(CZTDocument& doc, const DocLayout& layout);

// The layout of the "100 MB" document of the benchmarks: about 60 MB of page
// text and 40 MB of attached files of mixed kinds.
DocLayout HundredMegabytes();

// The "gigabyte" document at `pages` pages (100,000 for the full size):
// per 100,000 pages about 811 MB of prose RTF pages of 2 to 20 KB and
// 346 MB of attached files, a third of them incompressible.
DocLayout Gigabyte(int pages = 100000);

} // namespace zt::bench
