// SPDX-License-Identifier: GPL-3.0-or-later
// Which page of one state of a document is which page of another.
//
// A document file gives its pages no identity of their own: a page is known
// by its place in the pre-order list, and idents are handed out afresh at
// every open. Two states of a document that went separate ways (the state
// both started from, ours and theirs) are therefore matched by what a page
// keeps for its life: who created it and when (the creation stamp, which
// edits, moves and renames leave alone and copies renew). Pages with the
// same stamp (made in one second by one user, or read from old files without
// stamps) are told apart by title and text, and at last by their order.
// The program's own document knows which of its pages it read as which and is
// matched by ident instead.
#pragma once

#include "core/docmodel.h"
#include "core/pagelist.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

// One page of a state, in tree order.
struct MergePage {
    int32_t ident = 0;  // the page's ident in its core
    int parent = -1;    // index of the parent page in the same list, -1 for a root page
    int prev = -1;      // index of the previous sibling, -1 for a first child
    std::string title;  // Windows-1252
    int base = -1;      // index of the base page it is, -1 for a page this side added
};

// The pages of one state of a document over the core that holds them.
struct MergeSide {
    const CZTDocCore* core = nullptr;
    std::vector<MergePage> pages;
    std::vector<int> ofBase; // base index -> index here, -1 where this side has no such page

    // The pages of `list` (a pre-order page list of `core`).
    static MergeSide FromList(const CZTDocCore& core, const CZTPageList& list);
    // The stored page (an empty node when the core has none).
    const CZTNode& Node(int i) const;
    // Makes page i the side's form of base page b.
    void Link(int i, int b);
    void ResetLinks(size_t baseCount);
};

// Links the pages of `side` to the pages of `base` by creation stamp, then
// title and text, then order (see above). Pages without a partner stay
// unlinked: added by the side, or deleted by it. Without `byOrder` pages of
// one stamp are linked only when their title or text agrees.
void MatchToBase(const MergeSide& base, MergeSide& side, bool byOrder = true);
// Links by ident: baseIdents[b] is the ident the side gave base page b (0 for none).
void MatchByIdents(const std::vector<int32_t>& baseIdents, MergeSide& side, size_t baseCount);
// Links only pages that are the same in both (stamp, title, text, properties
// and files): the common part of two states that share no revision.
void MatchIdentical(const MergeSide& base, MergeSide& side);

// ---- comparisons of stored pages (of any two cores)
bool SameText(const CZTPageData& a, const CZTPageData& b);
// Content and properties (the name is the caller's).
bool SameFile(const CZTFileData& a, const CZTFileData& b);
// The same properties (ext items), whatever their order; the header sealed
// into encrypted saves does not count.
bool SameProperties(std::string_view a, std::string_view b);
// Whether two pages have the same files, by name, content and properties.
bool SameFiles(const CZTNode& a, const CZTNode& b);
// Title, text, properties and files.
bool SamePage(const MergeSide& a, int i, const MergeSide& b, int j);

// The first item of each kind in ext bytes, in their order, the sealed
// header left out.
struct ExtItem {
    uint32_t kind;
    std::string_view data;
};
std::vector<ExtItem> ExtItems(std::string_view ext);

} // namespace zt
