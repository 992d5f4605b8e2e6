// SPDX-License-Identifier: GPL-3.0-or-later
#include "docservermessages.h"

namespace zt {

namespace {

// Each entry pairs an id with its UTF-8 text. Texts with "%s" take one argument each, as the enum
// in docservermessages.h notes. The handler turns them into CP1252 before sending.
constexpr MessageEntry<DocServerMsg> kTable[] = {
    {DocServerMsg::SrvAuthFailed, "Anmeldung fehlgeschlagen: Benutzer oder Passwort falsch."},
    {DocServerMsg::SrvNoSuchDocument, "Das Dokument existiert nicht."},
    {DocServerMsg::SrvNoSuchPage, "Die Seite existiert nicht."},
    {DocServerMsg::SrvNoSuchFile, "Die Datei existiert nicht."},
    {DocServerMsg::SrvNoSuchUser, "Der Benutzer %s existiert nicht."},
    {DocServerMsg::SrvNoRight, "Keine Berechtigung."},
    {DocServerMsg::SrvLevelTooLow, "Keine Berechtigung für diese Verwaltungsfunktion."},
    {DocServerMsg::SrvLocked, "Das Dokument ist von einem anderen Benutzer zum Schreiben geöffnet."},
    {DocServerMsg::SrvStaleDocTime, "Das Dokument wurde inzwischen geändert. Bitte neu laden."},
    {DocServerMsg::SrvUnchanged, "Das Dokument ist unverändert."},
    {DocServerMsg::SrvMalformed, "Fehlerhafte Anfrage: %s"},
    {DocServerMsg::SrvNameTaken, "Der Name %s ist bereits vergeben."},
    {DocServerMsg::SrvTooLarge, "Die Anfrage ist zu groß."},
    {DocServerMsg::SrvInternal, "Interner Serverfehler."},
    {DocServerMsg::SrvUserAdded, "Benutzer %s angelegt."},
    {DocServerMsg::SrvUserDeleted, "Benutzer %s gelöscht."},
    {DocServerMsg::SrvPasswordChanged, "Passwort von %s geändert."},
    {DocServerMsg::SrvPasswordPrompt, "Passwort: "},
    {DocServerMsg::SrvPasswordMismatch, "Die Passwörter stimmen nicht überein."},
    {DocServerMsg::SrvTooManyConnections,
     "Der Server hat zu viele offene Verbindungen. Bitte versuchen Sie es in Kürze noch einmal."},
};

// Built at compile time from kTable. A lookup by id then does not have to scan the table, and the
// entries may stand in any order.
constexpr auto kIndex = IndexMessages(kTable);

} // namespace

// Looks the id up in kIndex. FormatMessage and Txt in the handler reach the texts through this
// function.
const char* MessageText(DocServerMsg id) { return LookUpMessage(kIndex, id); }

} // namespace zt
