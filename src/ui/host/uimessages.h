// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the desktop program: its questions, dialogs and status texts.
// Each entry is UTF-8; "%s" and "%d" are filled in with zt::FormatMessage.
#pragma once

#include "base/messages.h"

namespace zt {

enum class UiMsg {
    // content store and saving
    AddressOpenFailed,       // "%s": the address
    // page tree
    ConfirmDeletePage,
    ConfirmDeleteSubtree,
    CannotMoveIntoOwnSubtree,
    // version history
    ConfirmRemoveHistory,
    ConfirmForgetRevision,   // "%s": the revision label
    // desktop program
    SaveChangesQuestion,     // "%s": document title
    ConfirmDeleteSelectedPages,
    MultipleSelectionConflict,
    BytesCompressed,         // "%s": bytes, "%s": compressed bytes
    Unknown,
    RevisionWriteFailed,
    TimeoutExceeded,
    UnregisterWhileRunning,
    // attached files
    RereadChangedFile,
    ConfirmDeleteFiles,
    NewFileName,
    FileLooksBinary,         // "%s": file name
    InsertingTextFiles,
    InsertingPictures,
    ProgramStartFailed,      // "%s": program
    // text view
    PageSaveError,
    PageLoadError,
    SavingPage,
    LoadingPage,
    TabValueRange,           // "%s", "%s": the bounds in the ruler unit
    ImportingText,
    ImportingPictures,
    PictureInsertFailed,     // "%s": file
    TextFileReadFailed,      // "%s": file
    // desktop program: opening and state
    DocumentOpenedReadOnly,  // "%s": file
    ReadOnlyMark,
    // search and replace
    SearchingPage,           // "%d" of "%d": page number in the walk, pages to visit
    ReplacingText,
    ReplacingHit,            // "%d" of "%d"
    TextNotFound,
    // directory and zip import and export
    NoFolderChosen,
    SpecialDirectoryOpenQuestion, // "%s": folder, "%s": its document
    NoFileNameChosen,
    ConvertSpecialDirectory,
    // reminders and mail
    ReminderMovedToEditor,
    ReminderConfirmDelete,
    ReminderConfirmDeactivate,
    ReminderConfirmActivate,
    ReminderTakeNew,
    ReminderCloseWarning,
    NotificationTitle,
    OldNotificationTitle,
    Yes,
    No,
    // reminders: the mail settings of the options sheet
    MailPasswordNotKept,
    // key sources in the program: key file choice, certificate choice, tokens
    KeySourceMissing,        // no key source behind the certificate choice
    CertificateNoSelection,
    CertificateNameUndecodable,
    KeyFileMissing,
    Pkcs11PinLocked,
    Pkcs11Waiting,           // "%s": driver path
    EncryptionChanged,
    EncryptionRemoved,
    EncryptionCreated,
    // drag and drop questions
    DropDialogTitle,
    DropMoveTitle,
    DropCopyTitle,
    DropPageAs,
    DropAsChildPage,
    DropAsNeighbourPage,
    DropAsFile,
    DropFilesOnTreeAs,
    DropAsChildPages,
    DropAsNeighbourPages,
    DropAsFilesInList,
    DropWithTextImport,
    DropQuestionTitle,
    DropBinaryFiles,
    DropBinaryAll,
    DropBinaryEach,
    DropBinaryNone,
    DropBinaryAllAsFiles,
    DropOnFilesAs,
    DropAsDocument,
    DropAsTextContent,
    DropFormatRtf,
    DropFormatText,
    DropWholeSubtree,
    DropWithTitles,
    DropCancel,
    // scripts started from links
    ScriptLinkQuestion,      // "%s": the script's address
    FileChangedOutside,
    FileReloaded,
    ConflictPageTip,
    MergeWithoutBaseQuestion, // "%s": file
    // pictures and tables in the text
    PictureUnreadable,       // "%s": file, "%s": reason
    PictureTooLarge,
    PictureUnknownFormat,
    PictureFileUnreadable,
    InsertTableTitle,
    // credentials
    WrongNameOrPassword,
    PasswordsDiffer,
    CredentialsTitle,        // the credentials prompt without a document name
    // the history dialog's restore
    ConfirmRestoreRevision,  // "%s": the revision label
    RestoreNotPossible,
    // exports of an encrypted document
    ExportUnencryptedQuestion,
    Count_
};

const char* MessageText(UiMsg id);
constexpr MsgDomain MessageDomain(UiMsg) { return MsgDomain::Ui; }

} // namespace zt
