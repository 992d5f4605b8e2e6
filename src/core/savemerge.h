// SPDX-License-Identifier: GPL-3.0-or-later
// Another program's changes to the document's file, taken in instead of
// overwritten: the merge of a document file into the open document, and the
// check every save over the document's own file makes first.
//
// The save locks the file (doclock.h), compares it with what the document
// read or last wrote (diskstate.h) and, when another program wrote it since,
// reads it and merges it in: three ways on the newest revision both
// histories hold (docmerge.h), the histories united. Without a common
// revision (a writer that keeps no history, an unrelated document put in its
// place, or a file that cannot be read) nothing is overwritten silently: the
// user chooses between a merge without common version (two ways), saving
// under another name, overwriting (the other history is still kept when it
// can be read), and cancelling.
#pragma once

#include "base/result.h"
#include "core/doclock.h"
#include "core/mergereport.h"

#include <memory>
#include <optional>
#include <string>

class CZTDocument;

namespace zt {

enum class MergeBase {
    Common, // three ways on the newest revision both hold
    None,   // two ways: no common revision
};

struct FileMerge {
    enum class Outcome {
        Merged,
        Unchanged,        // the file's newest state is the one the document went on from
        NoCommonRevision, // nothing was merged (three ways asked)
    };
    Outcome outcome = Outcome::Merged;
    MergeReport report;
    // The other document as read (kept for a second attempt without base).
    std::unique_ptr<CZTDocument> other;
};

// Reads the document file `path` (credentials are asked through the
// document's prompter) into a document of its own. An error (the reader's
// message was shown) when it cannot be read.
Result<std::unique_ptr<CZTDocument>> ReadOtherDocument(CZTDocument& doc, const std::string& path);

// Merges `other` (read from `source`) into `doc` and takes in its history.
// With `takeState` the document counts as read from that file afterwards
// (the next save compares the file with it).
FileMerge MergeDocumentInto(CZTDocument& doc, std::unique_ptr<CZTDocument> other, const std::string& source,
                            MergeBase base, bool takeState);
// ReadOtherDocument and MergeDocumentInto.
Result<FileMerge> MergeFileInto(CZTDocument& doc, const std::string& path, MergeBase base, bool takeState);

// Error codes of PrepareOwnSave's refusals (Error::code).
constexpr int kSaveCancelled = 0x5A01;     // the user cancelled, or the lock did not come free
constexpr int kSaveUnderOtherName = 0x5A02; // the user wants to save under another name

// The check before a save over the document's own file. The guard holds the
// file's lock until it goes, so that nobody of ours writes between the check
// and the rename of the new file; Saved() tells what was merged.
class OwnSaveGuard {
public:
    OwnSaveGuard() = default;
    OwnSaveGuard(OwnSaveGuard&&) = default;
    OwnSaveGuard& operator=(OwnSaveGuard&&) = default;

    // After the save succeeded: the message of what was merged, and the
    // conflict copies go into the document's marks.
    void Saved(CZTDocument& doc);
    const std::optional<MergeReport>& Report() const { return report_; }

private:
    friend Result<OwnSaveGuard> PrepareOwnSave(CZTDocument&, const std::string&, int);
    CDocumentLock lock_;
    std::optional<MergeReport> report_;
};

// How long the program waits for the lock of a document at a save.
constexpr int kSaveLockTimeoutMs = 10000;

Result<OwnSaveGuard> PrepareOwnSave(CZTDocument& doc, const std::string& path, int lockTimeoutMs = kSaveLockTimeoutMs);

} // namespace zt
