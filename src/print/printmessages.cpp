// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/printmessages.h"

namespace zt {

namespace {

// German texts keyed by PrintMsg; the "%d" of PrintSheetNumber takes the sheet number.
constexpr MessageEntry<PrintMsg> kTable[] = {
    {PrintMsg::CommandFailed, "Befehl fehlgeschlagen."},
    {PrintMsg::PrintSheetNumber, "Seite %d"},
    {PrintMsg::PrintMarginsNoRoom, "Die Druckränder lassen auf dem Papier keinen Platz für den Text."},
    {PrintMsg::PrintNothingToPrint, "Es gibt keine Seite zu drucken."},
};

// The index is built at compile time from the table, so lookups go by message id.
constexpr auto kIndex = IndexMessages(kTable);

} // namespace

const char* MessageText(PrintMsg id) { return LookUpMessage(kIndex, id); }

} // namespace zt
