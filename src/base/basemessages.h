// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the file layer: why a read or a write failed, in the words the system gives.
// Each entry is UTF-8; "%s" and "%d" are filled in with zt::FormatMessage.
#pragma once

#include "base/messages.h"

namespace zt {

enum class BaseMsg {
    // file layer (reads, atomic writes, system reasons) and ztd
    ErrNoSpace,
    ErrAccess,
    ErrNotFound,
    ErrReadOnly,
    ErrIsDirectory,
    ErrNotDirectory,
    ErrNotRegular,
    ErrTooLarge,             // "%s": the limit in bytes
    OutOfMemory,
    ErrIo,
    ErrQuota,
    ErrExists,
    ErrNameTooLong,
    ErrLinkLoop,
    ErrBrokenPipe,
    ErrBusy,
    ErrOther,                // "%s": number, "%s": the system's text
    Count_
};

const char* MessageText(BaseMsg id);
constexpr MsgDomain MessageDomain(BaseMsg) { return MsgDomain::Base; }

} // namespace zt
