// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/basemessages.h"

namespace zt {

namespace {

// The German text for each BaseMsg value except Count_. ErrTooLarge takes one "%s" (the byte
// limit) and ErrOther takes two (number and system text), to be filled in by FormatMessage.
constexpr MessageEntry<BaseMsg> kTable[] = {
    {BaseMsg::ErrNoSpace, "Kein Speicherplatz mehr auf dem Gerät"},
    {BaseMsg::ErrAccess, "Zugriff verweigert"},
    {BaseMsg::ErrNotFound, "Datei oder Verzeichnis nicht gefunden"},
    {BaseMsg::ErrReadOnly, "Das Dateisystem ist nur lesbar"},
    {BaseMsg::ErrIsDirectory, "Ist ein Verzeichnis"},
    {BaseMsg::ErrNotDirectory, "Ein Teil des Pfades ist kein Verzeichnis"},
    {BaseMsg::ErrNotRegular, "Keine reguläre Datei (Gerät, FIFO oder Socket)"},
    {BaseMsg::ErrTooLarge, "Die Datei ist zu groß (mehr als %s Bytes)"},
    {BaseMsg::OutOfMemory, "Nicht genügend Arbeitsspeicher."},
    {BaseMsg::ErrIo, "Ein-/Ausgabefehler"},
    {BaseMsg::ErrQuota, "Das Speicherkontingent ist erschöpft"},
    {BaseMsg::ErrExists, "Die Datei existiert bereits"},
    {BaseMsg::ErrNameTooLong, "Der Dateiname ist zu lang"},
    {BaseMsg::ErrLinkLoop, "Zu viele Ebenen symbolischer Verknüpfungen"},
    {BaseMsg::ErrBrokenPipe, "Der Empfänger hat die Ausgabe geschlossen"},
    {BaseMsg::ErrBusy, "Die Datei ist belegt"},
    {BaseMsg::ErrOther, "Systemfehler %s (%s)"},
};

// Because it is constexpr, the index is computed from the table at compile time rather than at
// start-up.
constexpr auto kIndex = IndexMessages(kTable);

} // namespace

// The result comes from the compile-time index, so the table is never searched here at run time.
const char* MessageText(BaseMsg id) { return LookUpMessage(kIndex, id); }

} // namespace zt
