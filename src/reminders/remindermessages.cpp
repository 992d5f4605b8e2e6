// SPDX-License-Identifier: GPL-3.0-or-later
#include "reminders/remindermessages.h"

namespace zt {

namespace {

// Each entry pairs a ReminderMsg id with its UTF-8 text. The placeholders must match the ones
// given in the enum's comments: ReminderMailFailed takes two "%s", reminder text first and reason
// second, and MailServerCredentials and ReminderNotFound take one each.
constexpr MessageEntry<ReminderMsg> kTable[] = {
    {ReminderMsg::RepeatNone, "keine"},
    {ReminderMsg::RepeatMinute, "jede Minute"},
    {ReminderMsg::Repeat2Minutes, "alle 2 Minuten"},
    {ReminderMsg::Repeat5Minutes, "alle 5 Minuten"},
    {ReminderMsg::Repeat10Minutes, "alle 10 Minuten"},
    {ReminderMsg::Repeat15Minutes, "alle 15 Minuten"},
    {ReminderMsg::Repeat30Minutes, "alle 30 Minuten"},
    {ReminderMsg::RepeatHour, "jede Stunde"},
    {ReminderMsg::Repeat2Hours, "alle 2 Stunden"},
    {ReminderMsg::RepeatDay, "jeden Tag"},
    {ReminderMsg::RepeatWeek, "jede Woche"},
    {ReminderMsg::RepeatMonth, "jeden Monat"},
    {ReminderMsg::ReminderTimeFormat, "%H:%M Uhr am %a. den %d. %b. %Y"},
    {ReminderMsg::ReminderPast, "Der Termin ist schon vergangen."},
    {ReminderMsg::ReminderMailBody,
     "Text siehe Anlage.\nDie Anlage ist ein Zettrix-Dokument; Zettrix gibt es frei unter "
     "https://zettrix.org zum Herunterladen.\n"},
    {ReminderMsg::ReminderMailApproval,
     "Dieses Dokument enthält Termine mit E-Mail-Versand, die nicht von Ihnen angelegt wurden.\n"
     "Solche Termine senden Seiten des Dokumentes an die eingetragenen Adressen.\n"
     "Sollen diese Termine E-Mails senden dürfen ?"},
    {ReminderMsg::ReminderMailFailed,
     "Die E-Mail zum Termin '%s' konnte nicht gesendet werden:\n%s\nDer Termin bleibt fällig und wird in 5 "
     "Minuten erneut gesendet."},
    {ReminderMsg::MailServerCredentials, "E-Mail-Server %s"},
    {ReminderMsg::MailNotConfigured, "Es ist kein E-Mail-Server eingestellt."},
    {ReminderMsg::MailAuthFailed, "Der E-Mail-Server hat die Anmeldung abgelehnt."},
    {ReminderMsg::MailAttachFailed, "Die Anlage konnte nicht geschrieben werden."},
    {ReminderMsg::ReminderNotFound, "Seite '%s' nicht gefunden."},
};

// Since it is constexpr, the index is built from kTable at compile time, and MessageText looks ids
// up in it rather than scanning the table.
constexpr auto kIndex = IndexMessages(kTable);

} // namespace

// Gets the text for the id through kIndex; callers that need placeholders filled pass the id to
// FormatMessage instead.
const char* MessageText(ReminderMsg id) { return LookUpMessage(kIndex, id); }

} // namespace zt
