// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the command line tool ztd.
// Each entry is UTF-8; "%s" and "%d" are filled in with zt::FormatMessage.
#pragma once

#include "base/messages.h"

namespace zt {

enum class ZtdMsg {
    // content store and saving
    FileNotFound,            // "%s"
    FileExists,              // "%s"
    PageInsertFailed,
    FileAttachFailed,
    // version history
    RevisionNotFound,        // "%s": the revision asked for
    // encryption
    AlreadyEncrypted,
    NotEncrypted,
    // file layer (reads, atomic writes, system reasons) and ztd
    OutputWriteFailed,       // "%s": reason
    FileWriteFailedWhy,      // "%s": file, "%s": reason
    UnknownCommand,          // "%s": command
    UnknownOption,           // "%s": option, "%s": command
    UnknownFormat,           // "%s": the name given, "%s": the registered names
    OptionNeedsValue,        // "%s": option
    CredentialsHint,
    ChildrenMoveUp,          // "%s": count
    ChildMovesUp,
    WrongCredentials,
    // reminders and mail
    ReminderBadTime,         // "%s": the text given
    ReminderBadRepeat,       // "%s": the text given
    // ztd run
    ScriptRunTimedOut,       // "%s": seconds
    ScriptRunBadTimeout,     // "%s": the value given
    ScriptRunUnreadable,     // "%s": file
    NoCommonRevisionTool,     // "%s": file, "%s": file
    MergeNoCommonRevision,    // "%s": document, "%s": other, "%s": document, "%s": other
    VerifyUnchecked,        // "%s": what the form of the file has no checksum over
    OptionTakesNoValue,      // "%s": option
    StdinNeedsName,          // "%s": the option that names the file
    StdinTooLarge,           // "%s": megabytes
    FormatRequestRefused,    // "%s": the format and what it does not take
    Count_
};

const char* MessageText(ZtdMsg id);
constexpr MsgDomain MessageDomain(ZtdMsg) { return MsgDomain::Tool; }

} // namespace zt
