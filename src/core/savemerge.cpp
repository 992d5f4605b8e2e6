// SPDX-License-Identifier: GPL-3.0-or-later
#include "savemerge.h"
#include "core/coremessages.h"

#include "base/messages.h"
#include "base/names.h"
#include "core/docmerge.h"
#include "core/document.h"
#include "core/historymerge.h"
#include "core/revisions.h"
#include "core/ztexception.h"

#include <new>

namespace zt {

namespace {

// Wraps MakeError so that the refusals here carry a CoreMsg and its arguments, plus a detail text
// and an error code that defaults to 0.
Error CoreError(CoreMsg msg, const std::vector<std::string>& args, std::string detail, int code = 0) {
    return MakeError(msg, args, std::move(detail), code);
}

// The pages of a revision body read into a core of their own.
bool ReadBase(const CZTHistory& history, int32_t time, CZTDocCore& core, CZTPageList& pages, std::string& error) {
    // A time missing from the history yields false without touching `error`, so the caller cannot
    // tell this case from a failed read by the message.
    auto it = history.Revisions().find(time);
    if (it == history.Revisions().end()) return false;
    std::string body;
    // The body is read with the revision's own visible flag; GetRevisionBody fills `error` on
    // failure.
    if (!history.GetRevisionBody(time, it->second.visible, body, &error)) return false;
    try {
        // Only CZTDocCoreException is turned into false with its text; any other exception passes
        // to the caller.
        ReadRevisionBody(body, core, pages);
    } catch (const CZTDocCoreException& e) {
        error = e.what();
        return false;
    }
    return true;
}

} // namespace

Result<std::unique_ptr<CZTDocument>> ReadOtherDocument(CZTDocument& doc, const std::string& path) {
    // The other document uses the same prompter as `doc`, so its credential questions reach the
    // same user.
    auto other = std::make_unique<CZTDocument>(doc.Prompter());
    if (!other->Open(path)) {
        // The reader's message is copied out of the archive before `other` is destroyed on return.
        const std::string why = other->Archive().lastError;
        return Fail(CoreError(CoreMsg::MergeOtherUnreadable, {path}, why));
    }
    return other;
}

FileMerge MergeDocumentInto(CZTDocument& doc, std::unique_ptr<CZTDocument> other, const std::string& source,
                            MergeBase base, bool takeState) {
    FileMerge result;
    CZTDocCore& ours = doc.Archive().Core();
    const CZTDocCore& theirs = other->Archive().Core();
    const DiskState& disk = doc.Archive().Disk();
    const CZTPageList theirPages = other->Tree().BuildPageList();
    MergeSide theirSide = MergeSide::FromList(theirs, theirPages);
    MergeSide ourSide = MergeSide::FromList(ours, doc.Tree().BuildPageList());
    const auto theirNewest = NewestBody(theirs.history);
    // Copied now because `finish` moves `other` into the result, after which its archive is no
    // longer reachable here.
    const DiskState otherDisk = other->Archive().Disk();

    // Every Merged or Unchanged path ends here. The histories are united after the merge, and any
    // added revision marks the document modified. With `takeState` the other file's disk state
    // replaces ours, using the merge's idents when it produced some, so the next save compares
    // against that file. NoCommonRevision returns bypass this, leaving history and disk state
    // untouched.
    auto finish = [&](FileMerge::Outcome outcome, MergeReport report) {
        report.source = FileNamePart(source);
        report.revisionsAdded = UniteHistories(ours.history, theirs.history);
        if (report.revisionsAdded > 0) doc.SetModified();
        if (takeState) {
            DiskState state = otherDisk;
            if (!report.theirIdents.empty()) state.idents = report.theirIdents;
            doc.Archive().SetDisk(std::move(state));
        }
        result.outcome = outcome;
        result.report = std::move(report);
        result.other = std::move(other);
        return std::move(result);
    };

    MergeOptions options;
    options.source = FileNamePart(source);
    // Two ways: the base side is empty, so every page is judged only by comparing ours with
    // theirs.
    if (base == MergeBase::None) {
        options.twoWay = true;
        return finish(FileMerge::Outcome::Merged, MergeDocuments(doc, {}, std::move(ourSide), std::move(theirSide),
                                                                 options));
    }

    // Their newest body equals the one last read or written, so there is nothing to merge. The
    // idents already on disk stay valid.
    if (disk.hasBody && theirNewest && *theirNewest == disk.body) {
        // Written again as it was (or only its history changed).
        MergeReport report;
        report.theirIdents = disk.idents;
        return finish(FileMerge::Outcome::Unchanged, std::move(report));
    }
    // The body on disk is passed as a hint only when one is known; otherwise the pointer is null.
    const auto common = FindCommonRevision(ours.history, theirs.history, disk.hasBody ? &disk.body : nullptr);
    if (!common) {
        result.outcome = FileMerge::Outcome::NoCommonRevision;
        result.other = std::move(other);
        return result;
    }

    // The base: theirs itself when they did not go on from it; ours when it
    // is still the state read (nothing changed since: the merge then takes
    // whatever theirs changed, and the base's places and titles are copied
    // before anything moves); else read from the history.
    CZTDocCore baseCore;
    CZTPageList basePages;
    MergeSide baseSide;
    std::string error;
    // True when the common revision is exactly the state this document read from the file.
    const bool readThatState = disk.hasBody && common->body == disk.body;
    // Fast path: nothing changed here and theirs went on. Our pages become the base, ours link one
    // to one onto it (page 3 to base 3), and only theirs needs matching.
    if (readThatState && !doc.IsModified() && theirNewest && *theirNewest != common->body) {
        baseSide = ourSide;
        ourSide.ResetLinks(baseSide.pages.size());
        for (int i = 0; i < int(ourSide.pages.size()); ++i) ourSide.Link(i, i);
        MatchToBase(baseSide, theirSide);
        options.baseDocExt = disk.docExt;
        MergeReport report =
            MergeDocuments(doc, std::move(baseSide), std::move(ourSide), std::move(theirSide), options);
        return finish(FileMerge::Outcome::Merged, std::move(report));
    }
    // Theirs did not go past the common revision, so theirs serves as the base and links to itself
    // one to one.
    if (theirNewest && *theirNewest == common->body) {
        baseSide = theirSide;
        theirSide.ResetLinks(baseSide.pages.size());
        for (int i = 0; i < int(theirSide.pages.size()); ++i) theirSide.Link(i, i);
    } else {
        // A base that cannot be read from the history counts as having no common revision, so the
        // caller still gets `other` back for a two-way retry.
        if (!ReadBase(theirs.history, common->time, baseCore, basePages, error)) {
            result.outcome = FileMerge::Outcome::NoCommonRevision;
            result.other = std::move(other);
            return result;
        }
        baseSide = MergeSide::FromList(baseCore, basePages);
        MatchToBase(baseSide, theirSide);
    }
    // When the base is the state read, our pages are found through the idents recorded at that
    // read. Otherwise they are matched to the base by content.
    if (readThatState) MatchByIdents(disk.idents, ourSide, baseSide.pages.size());
    else MatchToBase(baseSide, ourSide);
    // The base's document ext bytes are known only when the base is the state read from disk.
    if (readThatState) options.baseDocExt = disk.docExt;
    MergeReport report = MergeDocuments(doc, std::move(baseSide), std::move(ourSide), std::move(theirSide), options);
    return finish(FileMerge::Outcome::Merged, std::move(report));
}

// A read failure passes the reader's error on unchanged.
Result<FileMerge> MergeFileInto(CZTDocument& doc, const std::string& path, MergeBase base, bool takeState) {
    auto other = ReadOtherDocument(doc, path);
    if (!other) return Fail(std::move(other.error()));
    return MergeDocumentInto(doc, std::move(*other), path, base, takeState);
}

void OwnSaveGuard::Saved(CZTDocument& doc) {
    // The lock is released before the message is shown, so the dialog does not hold the file
    // locked. An absent or empty report adds no marks.
    lock_.Release();
    if (!report_ || report_->Empty()) return;
    doc.conflictPages.insert(report_->conflictPages.begin(), report_->conflictPages.end());
    doc.Prompter().Message(report_->Text(), Prompter::Icon::Information);
}

Result<OwnSaveGuard> PrepareOwnSave(CZTDocument& doc, const std::string& path, int lockTimeoutMs) {
    OwnSaveGuard guard;
    CZTArchive& archive = doc.Archive();
    Prompter& prompter = doc.Prompter();
    // A directory-form document keeps no revisions and its contents beside
    // it: there is nothing to merge on.
    if (archive.Core().directoryForm) return guard;
    // The lock error is shown to the user and then returned as a cancellation.
    if (auto locked = guard.lock_.Acquire(path, lockTimeoutMs); !locked) {
        prompter.Message(locked.error().text, Prompter::Icon::Error);
        locked.error().code = kSaveCancelled;
        return Fail(std::move(locked.error()));
    }
    const FileIdentity now = FileIdentity::Of(path);
    // A missing file or an unchanged identity needs no merge; the guard keeps the lock through the
    // save.
    if (!now.Exists() || now == archive.Disk().identity) return guard;

    // Another program wrote the file since it was read.
    std::unique_ptr<CZTDocument> other;
    std::string unreadable;
    // A three-way merge that also takes over the file's state. On NoCommonRevision the read
    // document comes back for a possible two-way merge.
    if (auto read = ReadOtherDocument(doc, path)) {
        FileMerge merged = MergeDocumentInto(doc, std::move(*read), path, MergeBase::Common, true);
        if (merged.outcome != FileMerge::Outcome::NoCommonRevision) {
            guard.report_ = std::move(merged.report);
            return guard;
        }
        other = std::move(merged.other);
    } else {
        // The reader's detail is preferred; its general text is used only when no detail exists.
        unreadable = read.error().detail.empty() ? read.error().text : read.error().detail;
    }

    // No common revision: the user decides.
    std::vector<std::string> choices;
    enum class Choice { WithoutBase, OtherName, Overwrite, Cancel };
    std::vector<Choice> meaning;
    // The two-way merge is offered only when the other file could be read.
    if (other) {
        choices.push_back(MessageText(CoreMsg::ChoiceMergeWithoutBase));
        meaning.push_back(Choice::WithoutBase);
    }
    for (auto [msg, choice] : {std::pair{CoreMsg::ChoiceSaveUnderOtherName, Choice::OtherName},
                               std::pair{CoreMsg::ChoiceOverwrite, Choice::Overwrite},
                               std::pair{CoreMsg::ChoiceCancel, Choice::Cancel}}) {
        choices.push_back(MessageText(msg));
        meaning.push_back(choice);
    }
    const std::string file = FileNamePart(path);
    const std::string question = other ? FormatMessage(CoreMsg::NoCommonRevisionQuestion, {file})
                                       : FormatMessage(CoreMsg::OtherFileUnreadable, {file, unreadable});
    // Cancel is always the last choice: index 3 of four choices, or 2 of three. Any answer outside
    // 0..cancel counts as cancel.
    const int cancel = int(choices.size()) - 1;
    int answer = prompter.AskChoice(question, choices, cancel);
    if (answer < 0 || answer > cancel) answer = cancel;
    switch (meaning[size_t(answer)]) {
    case Choice::WithoutBase: {
        FileMerge merged = MergeDocumentInto(doc, std::move(other), path, MergeBase::None, true);
        guard.report_ = std::move(merged.report);
        return guard;
    }
    case Choice::Overwrite:
        // Overwritten, but the other history (and so its newest state)
        // stays in ours when it could be read.
        if (other) {
            // The count of added revisions is not used, and the document is not marked modified
            // here.
            const int added = UniteHistories(archive.Core().history, other->Archive().Core().history);
            (void)added;
        }
        return guard;
    case Choice::OtherName:
        // No message is shown for this choice; the caller reacts to kSaveUnderOtherName, and the
        // lock goes with the guard.
        return Fail(CoreError(CoreMsg::SaveCancelledFileChanged, {path}, "save under another name", kSaveUnderOtherName));
    case Choice::Cancel:
        break;
    }
    // Only Cancel reaches this point: the user is told, then the save fails with kSaveCancelled.
    prompter.Message(FormatMessage(CoreMsg::SaveCancelledFileChanged, {path}), Prompter::Icon::Error);
    return Fail(CoreError(CoreMsg::SaveCancelledFileChanged, {path}, "file changed, save cancelled", kSaveCancelled));
}

} // namespace zt
