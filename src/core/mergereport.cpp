#include "mergereport.h"

#include "base/messages.h"

namespace zt {

namespace {

Msg MessageOf(MergeReport::Kind kind) {
    switch (kind) {
    case MergeReport::Kind::Added: return Msg::MergePageAdded;
    case MergeReport::Kind::Deleted: return Msg::MergePageDeleted;
    case MergeReport::Kind::Changed: return Msg::MergePageChanged;
    case MergeReport::Kind::Moved: return Msg::MergePageMoved;
    case MergeReport::Kind::Kept: return Msg::MergePageKept;
    case MergeReport::Kind::KeptOurs: return Msg::MergeKeptOurs;
    }
    return Msg::MergePageChanged;
}

} // namespace

std::string MergeReport::Text(size_t maxLines) const {
    std::string out = FormatMessage(Msg::MergeSummary, {source});
    if (Empty()) return out + "\n" + MessageText(Msg::MergeNothingNew);
    size_t shown = 0;
    for (const auto& item : items) {
        if (shown == maxLines) break;
        const Msg msg = MessageOf(item.kind);
        out += "\n" + (item.kind == Kind::KeptOurs ? FormatMessage(msg, {item.path, item.what})
                                                   : FormatMessage(msg, {item.path}));
        ++shown;
    }
    if (items.size() > shown) out += "\n" + FormatMessage(Msg::MergeMore, {std::to_string(items.size() - shown)});
    if (revisionsAdded > 0) out += "\n" + FormatMessage(Msg::MergeRevisions, {std::to_string(revisionsAdded)});
    if (!conflicts.empty()) {
        out += "\n";
        out += MessageText(Msg::MergeConflictsHeader);
        shown = 0;
        for (const auto& c : conflicts) {
            if (shown == maxLines) break;
            out += "\n  " + (c.file.empty() ? FormatMessage(Msg::MergeConflictPage, {c.path, c.copy})
                                            : FormatMessage(Msg::MergeConflictFile, {c.file, c.path, c.copy}));
            ++shown;
        }
        if (conflicts.size() > shown)
            out += "\n  " + FormatMessage(Msg::MergeMore, {std::to_string(conflicts.size() - shown)});
    }
    return out;
}

} // namespace zt
