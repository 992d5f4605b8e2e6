// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the imports from other programs (Markdown folders, CherryTree,
// Joplin, Zim): why a source cannot be read, what could not be carried over.
// Each entry is UTF-8; "%s" is filled in by ImportError / ImportText (the
// table's own names for FormatMessage and MakeError of base/messages.h).
#pragma once

#include "base/messages.h"

#include <string>
#include <vector>

namespace zt {

enum class ImportMsg {
    SourceNotFound,          // "%s": path
    SourceUnreadable,        // "%s": path, "%s": reason
    SourceTooLarge,          // "%s": path
    NotANotebook,            // "%s": path, "%s": format name
    NotebookDamaged,         // "%s": path, "%s": what is wrong
    NotebookEncrypted,       // "%s": path
    ArchiverMissing,         // "%s": path
    ArchiveFailed,           // "%s": path, "%s": reason
    WrongPassword,           // "%s": path
    PasswordCancelled,
    UnsafeMember,            // "%s": member name
    Cancelled,
    InsertFailed,
    UnknownFormat,           // "%s": the name given
    NothingFound,            // "%s": path
    // notes of the report, per page
    NoteLinkTarget,          // "%s": link target that names nothing imported
    NoteRemotePicture,       // "%s": address
    NotePictureUnreadable,   // "%s": file
    NotePictureAsFile,       // "%s": file
    NoteFileMissing,         // "%s": file
    NoteFileOutside,         // "%s": path
    NoteHtmlKept,
    NoteAnchorDropped,       // "%s": anchor
    NoteFileTooLarge,        // "%s": file
    NoteTransclusion,        // "%s": page
    NoteUnreferencedFile,    // "%s": file
    NoteLatexKept,
    NoteTableCellsMerged,
    NoteNestingFlattened,
    NoteFootnotes,
    NoteEncryptedNote,       // "%s": note title
    // the report
    ReportTitle,
    ReportCounts,            // "%s": pages, "%s": files, "%s": pictures
    ReportNothingLost,
    ReportPage,              // "%s": page path
    ReportGeneral,
    Count_
};

const char* MessageText(ImportMsg id);
constexpr MsgDomain MessageDomain(ImportMsg) { return MsgDomain::Import; }

// The text of an entry, each "%s" replaced by the next argument.
std::string ImportText(ImportMsg id, const std::vector<std::string>& args = {});
// The error of an entry, with an English detail for the log.
Error ImportError(ImportMsg id, const std::vector<std::string>& args = {}, std::string detail = {});
inline Failure ImportFailure(ImportMsg id, const std::vector<std::string>& args = {}, std::string detail = {}) {
    return Failure(ImportError(id, args, std::move(detail)));
}
// Whether an error says the user stopped the import.
bool IsCancelled(const Error& error);

} // namespace zt
