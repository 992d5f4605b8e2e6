// SPDX-License-Identifier: GPL-3.0-or-later
#include "mergereport.h"
#include "core/coremessages.h"

#include "base/messages.h"

namespace zt {

namespace {

// Maps each item kind to its line message; the final return is reached only for a value outside
// the enum.
CoreMsg MessageOf(MergeReport::Kind kind) {
    switch (kind) {
    case MergeReport::Kind::Added: return CoreMsg::MergePageAdded;
    case MergeReport::Kind::Deleted: return CoreMsg::MergePageDeleted;
    case MergeReport::Kind::Changed: return CoreMsg::MergePageChanged;
    case MergeReport::Kind::Moved: return CoreMsg::MergePageMoved;
    case MergeReport::Kind::Kept: return CoreMsg::MergePageKept;
    case MergeReport::Kind::KeptOurs: return CoreMsg::MergeKeptOurs;
    }
    return CoreMsg::MergePageChanged;
}

} // namespace

std::string MergeReport::Text(size_t maxLines) const {
    std::string out = FormatMessage(CoreMsg::MergeSummary, {source});
    // When Empty() holds, the text is the summary and the nothing-new line only; no revision count
    // or conflicts follow.
    if (Empty()) return out + "\n" + MessageText(CoreMsg::MergeNothingNew);
    size_t shown = 0;
    for (const auto& item : items) {
        // maxLines caps the item lines and, on its own, the conflict lines: 5 items with maxLines
        // 3 give 3 lines and a "more" line with 2; maxLines 0 puts every item into the "more"
        // line.
        if (shown == maxLines) break;
        const CoreMsg msg = MessageOf(item.kind);
        // Only the KeptOurs message takes a second argument, item.what.
        out += "\n" + (item.kind == Kind::KeptOurs ? FormatMessage(msg, {item.path, item.what})
                                                   : FormatMessage(msg, {item.path}));
        ++shown;
    }
    if (items.size() > shown) out += "\n" + FormatMessage(CoreMsg::MergeMore, {std::to_string(items.size() - shown)});
    if (revisionsAdded > 0) out += "\n" + FormatMessage(CoreMsg::MergeRevisions, {std::to_string(revisionsAdded)});
    if (!conflicts.empty()) {
        out += "\n";
        out += MessageText(CoreMsg::MergeConflictsHeader);
        shown = 0;
        for (const auto& c : conflicts) {
            if (shown == maxLines) break;
            // A conflict with no file name is a page conflict (path and copy); one with a file
            // name gives file, path and copy.
            out += "\n  " + (c.file.empty() ? FormatMessage(CoreMsg::MergeConflictPage, {c.path, c.copy})
                                            : FormatMessage(CoreMsg::MergeConflictFile, {c.file, c.path, c.copy}));
            ++shown;
        }
        if (conflicts.size() > shown)
            out += "\n  " + FormatMessage(CoreMsg::MergeMore, {std::to_string(conflicts.size() - shown)});
    }
    return out;
}

} // namespace zt
