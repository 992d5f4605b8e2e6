// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/searchmessages.h"

namespace zt {

namespace {

// Pairs each message id with its German UTF-8 text. SearchCounters takes five numbers, in the
// order given by its format.
constexpr MessageEntry<SearchMsg> kTable[] = {
    {SearchMsg::SearchPageChanged, "Die Seite wurde verändert, auch in der Fundliste.\nSoll die Seite neu durchsucht werden ?\n"
                             "Wenn nicht, dann wird die Seite von der Fundliste entfernt."},
    {SearchMsg::SearchCounters, "Seiten: %3d, Titel: %3d, Textstellen: %4d, Dateien: %3d, Gesamt: %4d"},
    {SearchMsg::HitDeleted, "[gelöscht]"},
};

// The index is built from kTable at compile time.
constexpr auto kIndex = IndexMessages(kTable);

} // namespace

// Looks the id up in the index built from kTable.
const char* MessageText(SearchMsg id) { return LookUpMessage(kIndex, id); }

} // namespace zt
