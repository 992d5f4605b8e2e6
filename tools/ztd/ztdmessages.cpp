// SPDX-License-Identifier: GPL-3.0-or-later
#include "ztdmessages.h"

namespace zt {

namespace {

// Holds one entry for each ZtdMsg value before Count_, in the enum's order. Each text takes
// exactly as many "%s" arguments as the header lists for that value, in that order. For example,
// MergeNoCommonRevision uses four: with "a.ztd" and "b.ztd" passed twice, the names appear once in
// the sentence and again in the suggested merge command. ChildMovesUp has a fixed 1 and takes no
// argument, unlike ChildrenMoveUp. All texts are string literals, so they last for the whole
// program.
constexpr MessageEntry<ZtdMsg> kTable[] = {
    {ZtdMsg::FileNotFound, "Datei nicht gefunden:\n%s"},
    {ZtdMsg::FileExists, "Die Datei existiert bereits:\n%s"},
    {ZtdMsg::PageInsertFailed, "Die Seite konnte nicht eingefügt werden."},
    {ZtdMsg::FileAttachFailed, "Die Datei konnte nicht angehängt werden."},
    {ZtdMsg::RevisionNotFound, "Die Version %s gibt es in diesem Dokument nicht."},
    {ZtdMsg::AlreadyEncrypted, "Das Dokument ist bereits verschlüsselt."},
    {ZtdMsg::NotEncrypted, "Das Dokument ist nicht verschlüsselt."},
    {ZtdMsg::OutputWriteFailed, "Die Ausgabe konnte nicht geschrieben werden: %s"},
    {ZtdMsg::FileWriteFailedWhy, "Die Datei %s konnte nicht geschrieben werden: %s"},
    {ZtdMsg::UnknownCommand, "ztd: unbekannter Befehl '%s'"},
    {ZtdMsg::UnknownOption, "ztd: unbekannte Option '%s' für '%s'"},
    {ZtdMsg::UnknownFormat, "ztd: unbekanntes Format '%s' (bekannt: %s)"},
    {ZtdMsg::OptionNeedsValue, "ztd: die Option '%s' braucht einen Wert"},
    {ZtdMsg::CredentialsHint, "Das Dokument ist verschlüsselt. Zugangsdaten mit --name NAME angeben, das Passwort in der Umgebungsvariablen ZT_PASSWORD oder am Terminal."},
    {ZtdMsg::ChildrenMoveUp, "%s Unterseiten rücken eine Ebene höher"},
    {ZtdMsg::ChildMovesUp, "1 Unterseite rückt eine Ebene höher"},
    {ZtdMsg::WrongCredentials, "Das Dokument ist verschlüsselt; Name oder Passwort sind falsch."},
    {ZtdMsg::ReminderBadTime, "Ungültige Zeit '%s' (erwartet: JJJJ-MM-TT HH:MM)."},
    {ZtdMsg::ReminderBadRepeat, "Unbekannte Wiederholung '%s'."},
    {ZtdMsg::ScriptRunTimedOut, "Das Script wurde nach %s Sekunden angehalten."},
    {ZtdMsg::ScriptRunBadTimeout, "Ungültige Zeitgrenze '%s' (erwartet: Sekunden größer als 0)."},
    {ZtdMsg::ScriptRunUnreadable, "Das Script '%s' kann nicht gelesen werden."},
    {ZtdMsg::NoCommonRevisionTool,
     "Die Datei '%s' wurde inzwischen durch ein Dokument ohne gemeinsame Version ersetzt; nichts wurde "
     "gespeichert. Eine gesicherte Fassung führen Sie so zusammen: ztd merge '%s' ANDERES --no-base"},
    {ZtdMsg::MergeNoCommonRevision,
     "'%s' und '%s' haben keine gemeinsame Version. Zusammenführen ohne gemeinsame Version: "
     "ztd merge '%s' '%s' --no-base"},
    {ZtdMsg::VerifyUnchecked, "Nicht geprüft (ohne Prüfsumme in dieser Dateiform): %s"},
    {ZtdMsg::OptionTakesNoValue, "ztd: die Option '%s' nimmt keinen Wert"},
    {ZtdMsg::StdinNeedsName, "ztd: die Standardeingabe (-) braucht einen Namen: %s NAME"},
    {ZtdMsg::StdinTooLarge, "Die Standardeingabe ist größer als %s MB."},
    {ZtdMsg::FormatRequestRefused, "ztd: das Format nimmt diese Angabe nicht: %s"},
};

// The index is constexpr, so IndexMessages runs on kTable at compile time. Any lookup structure it
// builds is fixed before the program starts.
constexpr auto kIndex = IndexMessages(kTable);

} // namespace

// Looks the id up in the compile-time index. Callers then fill the placeholders through
// zt::FormatMessage.
const char* MessageText(ZtdMsg id) { return LookUpMessage(kIndex, id); }

} // namespace zt
