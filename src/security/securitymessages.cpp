// SPDX-License-Identifier: GPL-3.0-or-later
#include "security/securitymessages.h"

namespace zt {

namespace {

// Pairs each SecurityMsg with its text, one entry for each enumerator before Count_, in the enum's
// order. The placeholders must match what callers hand to FormatMessage: Pkcs11TimedOut takes the
// driver path and then the seconds, and Pkcs11InitFailed already writes the "0x", so its argument
// is the bare hex digits.
constexpr MessageEntry<SecurityMsg> kTable[] = {
    {SecurityMsg::NoRandomSource,
     "Der Zufallszahlengenerator des Betriebssystems steht nicht zur Verfügung. Der Vorgang wurde abgebrochen."},
    {SecurityMsg::KeyMacBad, "KeyMAC Bad: Key is corrupt"},
    {SecurityMsg::DataMacBad, "Data MAC Bad: Data is corrupt"},
    {SecurityMsg::CredentialsTitle, "Zettrix: Username und Passwortabfrage"},
    {SecurityMsg::CredentialsTitleFor, "Zettrix Name/Passwort: %s"},
    {SecurityMsg::CredentialsIncomplete, "Bitte geben Sie einen Nutzernamen und das Passwort ein."},
    {SecurityMsg::CredentialsRefused,
     "Die Name / Passwort Kombination konnte nicht geändert werden.\n"
     "Prüfen Sie die bisherige Kombination und ob der neue Name schon vorhanden ist."},
    {SecurityMsg::KeyFileNotPfx,
     "Die PKCS#12 Datei konnte nicht initialisiert werden.\nBitte geben Sie eine andere PKCS#12 Datei an."},
    {SecurityMsg::KeyFileWrongPassword, "Das Passwort war falsch.\nBitte versuchen Sie es noch einmal."},
    {SecurityMsg::KeyFileNoCertificate,
     "Das Zertifikat konnte nicht geladen werden.\nWählen Sie bitte ein anderes Zertifikat aus."},
    {SecurityMsg::Pkcs11DriverUnusable,
     "Der PKCS#11 Treiber '%s' konnte nicht initialisiert werden.\nBitte geben Sie einen anderen PKCS#11 Treiber an."},
    {SecurityMsg::NoTokenChosen, "Es wurde kein gültiger Token ausgewählt.\nBitte versuchen Sie es erneut."},
    {SecurityMsg::KeySourceNoTokens,
     "Es gibt keine gültigen Token an der bezeichneten Stelle.\nBitte treffen Sie eine andere Auswahl."},
    {SecurityMsg::Pkcs11NotLoadable, "Das Modul lässt sich nicht laden: %s"},
    {SecurityMsg::Pkcs11NoFunctions,
     "Die Datei ist kein PKCS#11 Modul: sie enthält weder C_GetFunctionList noch alle nötigen PKCS#11 Funktionen."},
    {SecurityMsg::Pkcs11InitFailed, "C_Initialize meldet den Fehler 0x%s."},
    {SecurityMsg::Pkcs11TimedOut,
     "Der PKCS#11 Treiber '%s' hat nicht innerhalb von %s Sekunden geantwortet und wird nicht weiter verwendet.\n"
     "Bitte geben Sie einen anderen PKCS#11 Treiber an."},
};

// Built at compile time from kTable, so no lookup structure has to be set up when the program
// runs.
constexpr auto kIndex = IndexMessages(kTable);

} // namespace

// Looks the id up in the compile-time index; the text comes back with its placeholders still
// unfilled.
const char* MessageText(SecurityMsg id) { return LookUpMessage(kIndex, id); }

} // namespace zt
