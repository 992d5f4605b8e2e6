// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the document: reading and saving its file, pages, links, attached files and revisions.
// Each entry is UTF-8; "%s" and "%d" are filled in with zt::FormatMessage.
#pragma once

#include "base/messages.h"

namespace zt {

enum class CoreMsg {
    // document file
    UnknownFormatVersion,    // code 1
    FileDamaged,             // code 2
    DocumentEncrypted,       // code 3
    UnknownArchiveException,
    UnknownArchiveError,
    DamagedRecord,           // "%s": what could not be read
    ContentFilesMissing,     // "%s": the list of missing content files
    // content store and saving
    DeletingContents,
    ErrorReadingData,
    ErrorsCollectingSaveAnyway,
    SaveFailed,              // "%s": file, "%s": reason
    OpenFailed,              // "%s": file, "%s": reason
    FileWriteFailed,         // "%s": file
    TextSaveFailed,
    // page tree
    NewEntryTitle,
    EmptyName,
    CopyOf,                  // "Copy of "
    // links
    PageNotFound,            // "%s"
    AttachedFileNotFound,    // "%s": the file name
    // version history
    FunctionFailed,          // "%s": the function that failed
    RevisionDamaged,         // "%s": the revision label, "%s": what is wrong
    // desktop program
    Untitled,                // title of a document never saved
    // attached files
    ImportingFiles,
    ExportingFiles,
    FileLoadError,           // "%s": path
    NameInUse,
    // desktop program: opening and state
    ReasonNotADocument,
    ReasonTruncated,
    ReasonEncryptedPartDamaged,
    // file layer (reads, atomic writes, system reasons) and ztd
    HeaderForged,
    DocumentLockTimeout,      // "%s": file
    DocumentLockFailed,       // "%s": file, "%s": reason
    MergeConflictTitle,       // "%s": title, "%s": date and time, "%s": user
    MergeSummary,             // "%s": where the other changes came from
    MergePageAdded,           // "%s": page path
    MergePageDeleted,         // "%s": page path
    MergePageChanged,         // "%s": page path
    MergePageMoved,           // "%s": page path
    MergePageKept,            // "%s": page path
    MergeKeptOurs,            // "%s": page path, "%s": what both sides changed
    MergeRevisions,           // "%s": count
    MergeNothingNew,
    MergeConflictsHeader,
    MergeConflictPage,        // "%s": page path, "%s": path of the copy
    MergeConflictFile,        // "%s": file, "%s": page path, "%s": name of the other version
    MergeMore,                // "%s": count
    MergeWhatPosition,
    MergeWhatProperties,
    MergeWhatDocument,
    NoCommonRevisionQuestion, // "%s": file
    OtherFileUnreadable,      // "%s": file, "%s": reason
    ChoiceMergeWithoutBase,
    ChoiceSaveUnderOtherName,
    ChoiceOverwrite,
    ChoiceCancel,
    SaveCancelledFileChanged, // "%s": file
    MergeOtherUnreadable,     // "%s": file
    Count_
};

const char* MessageText(CoreMsg id);
constexpr MsgDomain MessageDomain(CoreMsg) { return MsgDomain::Core; }

} // namespace zt
