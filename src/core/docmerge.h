// SPDX-License-Identifier: GPL-3.0-or-later
// The merge of another state of a document into the open one, page by page.
//
// Three ways: both states went on from a common state (the base); each page
// is matched across the three (see pagematch.h) and
// - a page one side added is added (at the place that side gave it);
// - a page one side deleted is deleted when the other left it unchanged, and
//   kept with the change otherwise;
// - title, text, properties (ext items, the reminders among them) and
//   attached files that one side changed take that side's value, and so does
//   a place in the tree that one side changed;
// - a page whose title or text both sides changed differently keeps ours and
//   gets theirs as a sibling right after it, titled
//   "<Titel> (Konflikt <Datum Uhrzeit>, <Benutzer>)" (the other side's time
//   and user); a file both changed differently keeps both, theirs under a
//   free name (" (#N)"); properties or places both changed keep ours.
// Two ways (no common state): pages the same in both are kept once, every
// other page of theirs is added, and a page with the same creation stamp in
// both is merged as if it had been empty before.
//
// The merge works on the open document through the same operations as the
// user's edits, so views follow it; the pages of ours keep their idents.
#pragma once

#include "core/mergereport.h"
#include "core/pagematch.h"

#include <optional>
#include <string>

class CZTDocument;

namespace zt {

struct MergeOptions {
    bool twoWay = false;
    // Where the other changes came from, for the report.
    std::string source;
    // The document's own properties (ext bytes) in the base; when unknown
    // (two states of a file compared on their own), a property ours lacks is
    // taken from theirs and one both have keeps ours.
    std::optional<std::string> baseDocExt;
};

// Merges `theirs` into `ours`. `oursSide` are the pages of ours' tree
// (MergeSide::FromList of its page list), `base` the base pages; both sides
// are linked to the base (pagematch.h). For a two-way merge pass an empty
// base and unlinked sides: the merge links them itself.
MergeReport MergeDocuments(CZTDocument& ours, MergeSide base, MergeSide oursSide, MergeSide theirs,
                           const MergeOptions& options);

// The title of the conflict copy of a page titled `title` (Windows-1252)
// that `user` changed at `time`.
std::string ConflictTitle(const std::string& title, int32_t time, const std::string& user);

} // namespace zt
