// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/remotemessages.h"

namespace zt {

namespace {

// Pairs each RemoteMsg value with its UTF-8 text, in the same order as the enum. Entries that
// contain "%s" are templates; the header notes what fills each placeholder. Being constexpr, the
// whole table is fixed at compile time and needs no start-up work.
constexpr MessageEntry<RemoteMsg> kTable[] = {
    {RemoteMsg::RemoteXmlDataError, "XML Data Error"},
    {RemoteMsg::RemoteXmlDataErrorServer, "XML Data Error:\n%s"},
    {RemoteMsg::RemoteNoData, "Keine Daten empfangen"},
    {RemoteMsg::RemoteAliveXmlDataError, "Alive: XML Data Error"},
    {RemoteMsg::RemoteAliveXmlDataErrorServer, "Alive: XML Data Error:\n%s"},
    {RemoteMsg::RemoteAliveNoData, "Alive: Keine Daten empfangen"},
    {RemoteMsg::RemoteStillAlive, "Still Alive"},
    {RemoteMsg::RemoteOpenForWriteFailed, "Konnte Dokument nicht zum Schreiben öffnen!"},
    {RemoteMsg::RemoteServerError, "Server Error:\n%s"},
    {RemoteMsg::RemoteSendError, "SendRequestError (unknown): %s"},
    {RemoteMsg::RemoteCertMissing,
     "Das Server-Zertifikat zum Aufbau der SSL Verbindung wurde nicht gefunden.\nDie Verbindung kann unsicher "
     "sein!\n\nSoll die Verbindung abgebrochen werden?"},
    {RemoteMsg::RemoteCertUnknown,
     "Das Server-Zertifikat ist unbekannt.\nBitte entscheiden Sie, ob das Server-Zertifikat korrekt ist."},
    {RemoteMsg::RemoteCertTitle, "Server SSL-Zertifikat"},
    {RemoteMsg::RemoteCertTrust, "Vertrauen"},
    {RemoteMsg::RemoteCertRefuse, "Ablehnen"},
    {RemoteMsg::RemoteCertView, "Ansehen"},
    {RemoteMsg::RemoteLoadTitle, "Inhalt laden"},
    {RemoteMsg::RemoteCancel, "Abbrechen"},
    {RemoteMsg::RemoteLockLost,
     "Die Schreibsperre des Dokuments auf dem Server ist verloren.\nDas Dokument kann nur noch gelesen werden; "
     "ungespeicherte Änderungen können mit \"Speichern unter\" in eine Datei gesichert werden."},
    {RemoteMsg::RemotePageFetchFailed, "Die Seite konnte nicht vom Server gelesen werden:\n%s"},
    {RemoteMsg::RemoteReadOnly, "Das Serverdokument ist nur zum Lesen geöffnet."},
    {RemoteMsg::RemoteConnectTitle, "Verbinden mit Zettrix Web Server..."},
    {RemoteMsg::RemoteServerLabel, "Zettrix Web &Server"},
    {RemoteMsg::RemoteUserLabel, "&Benutzername"},
    {RemoteMsg::RemotePasswordLabel, "&Passwort"},
    {RemoteMsg::RemoteSslLabel, "&Verschlüsselte Verbindung (SSL)"},
    {RemoteMsg::RemoteChooseTitle, "Dokument auswählen"},
    {RemoteMsg::RemoteDocListLabel, "&Dokumentenliste"},
    {RemoteMsg::RemoteReadWriteLabel, "Lesen und &Schreiben"},
    {RemoteMsg::RemoteNewButton, "&Neu"},
    {RemoteMsg::RemoteDeleteButton, "&Löschen"},
    {RemoteMsg::RemoteChangeDocButton, "&Dok. Ändern"},
    {RemoteMsg::RemoteChangePwdButton, "&Pass. Ändern"},
    {RemoteMsg::RemoteOkButton, "&OK"},
    {RemoteMsg::RemoteCancelButton, "&Abbrechen"},
    {RemoteMsg::RemoteOtherProtocol,
     "Andere Protokolle als 'http' werden nicht unterstützt.\nDas Protokoll wird 'http' sein."},
    {RemoteMsg::RemoteDisconnectTitle, "Trennen"},
    {RemoteMsg::RemoteDisconnectText, "Trenne Schreibverbindung..."},
    {RemoteMsg::RemoteNoSuchDocument, "Das Dokument '%s' gibt es auf dem Server nicht."},
    {RemoteMsg::RemoteConnected, "Verbunden"},
    {RemoteMsg::RemoteDisconnected, "Getrennt   "},
    {RemoteMsg::RemoteBadAddress, "Die Serveradresse '%s' ist ungültig."},
    {RemoteMsg::RemoteNoPassword, "Kein Passwort (ZT_PASSWORD oder Eingabe am Terminal)."},
    {RemoteMsg::RemoteDocInfoReadFailed, "Die Dokumentinformationen konnten nicht gelesen werden."},
    {RemoteMsg::RemoteDocInfoChangeFailed, "Die Dokumentinformationen konnten nicht geändert werden."},
    {RemoteMsg::RemotePasswordChangeFailed, "Fehler beim Ändern des Passwortes."},
    {RemoteMsg::RemoteOldPasswordWrong, "Das alte Passwort ist falsch.\nBitte versuchen Sie es erneut."},
    {RemoteMsg::RemoteNewPasswordMismatch, "Das neue Passwort stimmt nicht überein.\nBitte versuchen Sie es erneut."},
    {RemoteMsg::RemoteNewPasswordEmpty, "Das neue Passwort enthält keinen Wert.\nBitte versuchen Sie es erneut."},
    {RemoteMsg::RemoteNewPasswordShort,
     "Das neue Passwort muss aus mind. 4 Zeichen bestehen.\nBitte versuchen Sie es erneut."},
    {RemoteMsg::RemoteDocNameEmpty, "Der Dokumentname ist leer.\nBitte geben Sie einen validen Doumentnamen an."},
    {RemoteMsg::RemoteDeleteDocTitle, "Löschen eines Dokuments"},
    {RemoteMsg::RemoteDeleteDocPrompt, "Bitte bestätigen Sie das Löschen des Dokuments:"},
    {RemoteMsg::RemoteChangeDocTitle, "Ändern der Eigenschaften des Dokuments"},
    {RemoteMsg::RemoteChangeDocPrompt, "Bitte bestätigen Sie das Ändern des Dokuments:"},
    {RemoteMsg::RemoteNewDocTitle, "Dokument Erstellen"},
    {RemoteMsg::RemoteNewDocLabel, "Name des neuen Dokumentes"},
    {RemoteMsg::RemoteDocPropsTitle, "Dokumenteigenschaften ändern"},
    {RemoteMsg::RemoteDocNameLabel, "&Dokumentname:"},
    {RemoteMsg::RemoteDocUsersLabel, "Nutzer und &Berechtigungen"},
    {RemoteMsg::RemoteAllUsersLabel, "Alle &Nutzer"},
    {RemoteMsg::RemoteReadAccess, "&Lesezugriff"},
    {RemoteMsg::RemoteWriteAccess, "&Schreibzugriff"},
    {RemoteMsg::RemoteGrantAccess, "&Rechteverwaltung (einfach)"},
    {RemoteMsg::RemoteGrantGrantAccess, "Rechte&verwaltung (mit Weitergabe)"},
    {RemoteMsg::RemotePasswordTitle, "Zettrix: Passwort ändern"},
    {RemoteMsg::RemoteOldPasswordLabel, "Altes Passwort"},
    {RemoteMsg::RemoteNewPasswordLabel, "Neues Passwort"},
    {RemoteMsg::RemoteRepeatPasswordLabel, "Wiederholung"},
    {RemoteMsg::RemoteSaveIncomplete,
     "Das Dokument ist auf dem Server nur teilweise gespeichert: Seiten und Anhänge sind dort vollständig "
     "erhalten, aber noch nicht alle Änderungen angekommen. Bitte speichern Sie erneut."},
    {RemoteMsg::RemoteCertNeedsFingerprint,
     "Das Zertifikat wird nicht ohne Rückfrage angenommen. Wenn es das richtige ist, geben Sie es mit "
     "--trust-certificate %s an."},
    {RemoteMsg::RemotePlainHttp,
     "Die Verbindung zu %s verwendet HTTP ohne Transportverschlüsselung.\nDie Nachrichten an den Server sind "
     "versiegelt, werden aber unverschlüsselt übertragen: Wer mithört, sieht Benutzername, Größe und Zeitpunkt "
     "jeder Anfrage.\nVerwenden Sie https://, wenn der Server es anbietet."},
    {RemoteMsg::RemoteCertChanged,
     "Das Server-Zertifikat hat sich geändert!\nFür diesen Server war bisher ein anderes Zertifikat als "
     "vertrauenswürdig gespeichert. Vertrauen Sie dem neuen Zertifikat nur, wenn Sie wissen, warum es gewechselt "
     "wurde."},
    {RemoteMsg::RemoteStatusLoading, "Loading via HTTP..."},
    {RemoteMsg::RemoteStatusResolving, "Resolving name..."},
    {RemoteMsg::RemoteStatusConnecting, "Connecting..."},
    {RemoteMsg::RemoteStatusSending, "Sending request..."},
    {RemoteMsg::RemoteStatusReceiving, "Receiving response..."},
    {RemoteMsg::RemoteStatusClosing, "Closing connection..."},
};

// Derived from kTable at compile time, since both kTable and IndexMessages are constexpr.
// MessageText looks ids up through this index, not through kTable directly.
constexpr auto kIndex = IndexMessages(kTable);

} // namespace

// Resolves id through the compile-time index built from kTable. The texts in kTable are string
// literals, which live for the whole run of the program.
const char* MessageText(RemoteMsg id) { return LookUpMessage(kIndex, id); }

} // namespace zt
