// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of import and export: directories, zip files, converters and the HTML site.
// Each entry is UTF-8; "%s" and "%d" are filled in with zt::FormatMessage.
#pragma once

#include "base/messages.h"

namespace zt {

enum class ExchangeMsg {
    // content store and saving
    TextNotConvertible,      // the page text could not be turned into text or HTML
    // links
    NoValidArchiveName,
    NoArchivePageName,
    ScriptFileNotFound,      // "%s"
    ScriptPageNotFound,      // "%s"
    // directory and zip import and export
    ExportMainDirFailed,     // "%s": path
    ExportDirFailed,         // "%s": path
    ExportUnnamed,           // name of a document without a file name
    ZipOpenFailed,
    ZipCloseFailed,
    ZipCommentCut,           // "%s": entry name
    ZipTooManyMembers,       // "%s": archive
    ZipNeedsZip64,           // "%s": archive
    ZipDamaged,              // "%s": archive, "%s": what is wrong
    ZipUnsafeName,           // "%s": member name
    ExportCancelled,         // "%s": what was written
    ExportIncompleteSuffix,
    ImportCancelled,
    ImportFailedUnchanged,
    BinaryAsPageQuestion,    // "%s": file
    ExportUnsafePath,        // "%s": path
    // text files and the HTML site
    ConverterMissing,
    ConverterFailed,         // "%s": file, "%s": reason
    ConverterTimedOut,       // "%s": seconds
    ConverterNoOutput,
    ConverterStartFailed,    // "%s": reason
    ConverterCancelled,
    ConvertingFile,          // "%s": file
    SavingFileWait,
    TextFileTooLarge,        // "%s": file, "%s": megabytes
    HtmlWriteError,          // "%s": file
    HtmlExportDone,          // "%s": site directory
    Count_
};

const char* MessageText(ExchangeMsg id);
constexpr MsgDomain MessageDomain(ExchangeMsg) { return MsgDomain::Exchange; }

} // namespace zt
