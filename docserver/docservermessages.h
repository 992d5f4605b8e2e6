// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the document server: the texts of its ERROR_MSG answers and of its administration commands.
// Each entry is UTF-8; "%s" and "%d" are filled in with zt::FormatMessage.
#pragma once

#include "base/messages.h"

namespace zt {

enum class DocServerMsg {
    // Document server (zettrix-server): the texts of its ERROR_MSG answers
    // and of its administration commands.
    SrvAuthFailed,
    SrvNoSuchDocument,
    SrvNoSuchPage,
    SrvNoSuchFile,
    SrvNoSuchUser,           // "%s": user
    SrvNoRight,
    SrvLevelTooLow,
    SrvLocked,
    SrvStaleDocTime,
    SrvUnchanged,
    SrvMalformed,            // "%s": what was wrong
    SrvNameTaken,            // "%s": name
    SrvTooLarge,
    SrvInternal,
    SrvUserAdded,            // "%s": user
    SrvUserDeleted,          // "%s": user
    SrvPasswordChanged,      // "%s": user
    SrvPasswordPrompt,
    SrvPasswordMismatch,
    SrvTooManyConnections,
    Count_
};

const char* MessageText(DocServerMsg id);
constexpr MsgDomain MessageDomain(DocServerMsg) { return MsgDomain::DocServer; }

} // namespace zt
