// SPDX-License-Identifier: GPL-3.0-or-later
// ztd merge: another copy of a document (a synchronisation service's
// conflict copy, say) merged into the document.
#include "ztd.h"
#include "ztdmessages.h"

#include "core/savemerge.h"

#include <iostream>

namespace ztd {

namespace {

// Merges a second copy of a document into the opened one and reports the outcome. The merge runs
// against their common revision unless --no-base is given, and its report goes to standard output.
// The result is saved back, or to -o, unless --dry-run is given. The exit code is kConflicts
// whenever the report still holds conflicts, even after a successful save.
int Merge(Context& c, const Args& a) {
    if (a.positional.size() < 3) return kUsage;
    const std::string& docPath = a.positional[1];
    const std::string& otherPath = a.positional[2];
    const bool dryRun = a.Has("--dry-run");
    if (!c.Open(docPath)) return kDocError;
    auto merged = zt::MergeFileInto(c.doc, otherPath, a.Has("--no-base") ? zt::MergeBase::None : zt::MergeBase::Common,
                                    false);
    if (!merged) {
        // The detail appears only with verbose output; the short error text always goes through
        // Fail.
        if (c.verbose && !merged.error().detail.empty()) std::cerr << "ztd: " << merged.error().detail << "\n";
        return c.Fail(merged.error().text);
    }
    if (merged->outcome == zt::FileMerge::Outcome::NoCommonRevision)
        return c.Fail(zt::FormatMessage(zt::ZtdMsg::MergeNoCommonRevision, {docPath, otherPath, docPath, otherPath}));
    const zt::MergeReport& report = merged->report;
    // size_t(-1) is the largest size_t, so the report text is requested without a smaller limit.
    std::cout << report.Text(size_t(-1)) << "\n";
    if (!dryRun && c.doc.IsModified()) {
        const int rc = a.Has("-o") ? (c.doc.Save(a.Get("-o")) ? kOk : kDocError) : c.SaveBack();
        if (rc != kOk) return rc;
    } else if (!dryRun && a.Has("-o") && !c.doc.Save(a.Get("-o"))) {
        return kDocError;
    }
    return report.HasConflicts() ? kConflicts : kOk;
}

} // namespace

void AddMergeCommands(std::vector<Command>& commands) {
    commands.push_back({"merge", 2, Merge,
                        "merge DOC ANDERES [-o AUSGABE] [--dry-run] [--no-base]  ANDERES (etwa eine Konfliktkopie) "
                        "hineinführen; Ende 3: Konflikte als Kopie behalten",
                        {{"-o", "AUSGABE", ""}, {"--dry-run", "", ""}, {"--no-base", "", ""}}, true});
}

} // namespace ztd
