// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of reminders and the mail they send.
// Each entry is UTF-8; "%s" and "%d" are filled in with zt::FormatMessage.
#pragma once

#include "base/messages.h"

namespace zt {

enum class ReminderMsg {
    // reminders and mail
    RepeatNone,
    RepeatMinute,
    Repeat2Minutes,
    Repeat5Minutes,
    Repeat10Minutes,
    Repeat15Minutes,
    Repeat30Minutes,
    RepeatHour,
    Repeat2Hours,
    RepeatDay,
    RepeatWeek,
    RepeatMonth,
    ReminderTimeFormat,      // strftime pattern of reminder times
    ReminderPast,
    ReminderMailBody,
    ReminderMailApproval,
    ReminderMailFailed,      // "%s": reminder text, "%s": reason
    MailServerCredentials,   // "%s": server
    MailNotConfigured,
    MailAuthFailed,
    MailAttachFailed,
    ReminderNotFound,        // "%s": page path
    Count_
};

const char* MessageText(ReminderMsg id);
constexpr MsgDomain MessageDomain(ReminderMsg) { return MsgDomain::Reminders; }

} // namespace zt
