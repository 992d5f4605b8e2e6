// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/coremessages.h"

namespace zt {

namespace {

// Each CoreMsg value is paired with its text. Most texts are German; a few, such as
// UnknownArchiveException, DeletingContents and CopyOf, are English. Texts can span lines with \n,
// and CopyOf ends with a space so a name can follow it directly. The %s placeholders take their
// arguments in order. When editing a text, keep their number and order: for example, SaveFailed,
// OpenFailed, RevisionDamaged and MergeKeptOurs have two, while MergeConflictTitle and
// MergeConflictFile have three.
constexpr MessageEntry<CoreMsg> kTable[] = {
    {CoreMsg::UnknownFormatVersion,
     "Dieses Dokument hat eine unbekannte Formatversion.\nBitte verwenden Sie die neueste Programmversion."},
    {CoreMsg::FileDamaged, "Datei ist zerstört. Unleserlich."},
    {CoreMsg::DocumentEncrypted, "Das Dokument ist verschlüsselt."},
    {CoreMsg::UnknownArchiveException, "Unknown Archive Exception!"},
    {CoreMsg::UnknownArchiveError, "Unknown Archive Error!"},
    {CoreMsg::DamagedRecord, "Datei ist zerstört. Unleserlich.\n%s"},
    {CoreMsg::ContentFilesMissing,
     "Die Inhalte folgender angehängter Dateien fehlen im Dokumentverzeichnis:\n%s\n"
     "Die Einträge bleiben erhalten, bis die Dateien wieder vorhanden sind oder gelöscht werden."},
    {CoreMsg::DeletingContents, "Deleting contents..."},
    {CoreMsg::ErrorReadingData, "Fehler beim Lesen der Daten."},
    {CoreMsg::ErrorsCollectingSaveAnyway, "Es sind Fehler beim Sammeln der Daten aufgetreten. Trotzdem Speichern?"},
    {CoreMsg::SaveFailed, "Das Dokument konnte nicht gespeichert werden:\n%s\n%s"},
    {CoreMsg::OpenFailed, "Das Dokument konnte nicht geöffnet werden:\n%s\n%s"},
    {CoreMsg::FileWriteFailed, "Die Datei konnte nicht geschrieben werden:\n%s"},
    {CoreMsg::TextSaveFailed, "Der Seitentext konnte nicht gespeichert werden."},
    {CoreMsg::NewEntryTitle, "Neuer Eintrag"},
    {CoreMsg::EmptyName, "Der gewählte Name ist leer."},
    {CoreMsg::CopyOf, "Copy of "},
    {CoreMsg::PageNotFound, "Seite\n%s\nnicht gefunden."},
    {CoreMsg::AttachedFileNotFound, "Datei '%s' nicht gefunden."},
    {CoreMsg::FunctionFailed, "Die Funktion '%s' lieferte einen Fehler zurück."},
    {CoreMsg::RevisionDamaged, "Die Version %s ist beschädigt: %s."},
    {CoreMsg::Untitled, "Unbenannt"},
    {CoreMsg::ImportingFiles, "Importiere Dateien..."},
    {CoreMsg::ExportingFiles, "Exportiere Dateien..."},
    {CoreMsg::FileLoadError, "Fehler beim Laden der Datei:\n%s"},
    {CoreMsg::NameInUse, "Der Name wird bereits verwendet."},
    {CoreMsg::ReasonNotADocument, "Die Datei ist kein Zettrix-Dokument."},
    {CoreMsg::ReasonTruncated, "Die Datei endet vorzeitig: sie ist abgeschnitten oder beschädigt."},
    {CoreMsg::ReasonEncryptedPartDamaged, "Der verschlüsselte Teil der Datei ist beschädigt."},
    {CoreMsg::HeaderForged, "Die Kopfdaten des verschlüsselten Dokuments wurden außerhalb des Programms verändert; es gelten die geschützten Werte."},
    {CoreMsg::DocumentLockTimeout,
     "Das Dokument '%s' wird gerade von einem anderen Programm geändert. Bitte versuchen Sie es gleich noch einmal."},
    {CoreMsg::DocumentLockFailed, "Das Dokument '%s' konnte nicht gesperrt werden: %s"},
    {CoreMsg::MergeConflictTitle, "%s (Konflikt %s, %s)"},
    {CoreMsg::MergeSummary, "Das Dokument wurde mit den Änderungen aus '%s' zusammengeführt."},
    {CoreMsg::MergePageAdded, "Neue Seite: %s"},
    {CoreMsg::MergePageDeleted, "Gelöschte Seite: %s"},
    {CoreMsg::MergePageChanged, "Geänderte Seite: %s"},
    {CoreMsg::MergePageMoved, "Verschobene Seite: %s"},
    {CoreMsg::MergePageKept, "Behaltene Seite (dort gelöscht, hier geändert): %s"},
    {CoreMsg::MergeKeptOurs, "Beide Seiten änderten %s (%s); die eigene Fassung bleibt."},
    {CoreMsg::MergeRevisions, "Übernommene Versionen: %s"},
    {CoreMsg::MergeNothingNew, "Es gab nichts Neues zusammenzuführen."},
    {CoreMsg::MergeConflictsHeader, "Konflikte, als Kopie behalten:"},
    {CoreMsg::MergeConflictPage, "%s, die andere Fassung als %s"},
    {CoreMsg::MergeConflictFile, "Datei '%s' auf %s, die andere Fassung als '%s'"},
    {CoreMsg::MergeMore, "... und %s weitere"},
    {CoreMsg::MergeWhatPosition, "die Stelle im Baum"},
    {CoreMsg::MergeWhatProperties, "Eigenschaften"},
    {CoreMsg::MergeWhatDocument, "die Eigenschaften des Dokuments"},
    {CoreMsg::NoCommonRevisionQuestion,
     "Die Datei '%s' wurde außerhalb von Zettrix durch ein Dokument ersetzt, das keine gemeinsame Version "
     "mit dem geöffneten hat.\nWie soll gespeichert werden?"},
    {CoreMsg::OtherFileUnreadable,
     "Die Datei '%s' wurde außerhalb von Zettrix geändert und kann nicht gelesen werden:\n%s\n"
     "Wie soll gespeichert werden?"},
    {CoreMsg::ChoiceMergeWithoutBase, "Zusammenführen ohne gemeinsame Version"},
    {CoreMsg::ChoiceSaveUnderOtherName, "Unter anderem Namen speichern"},
    {CoreMsg::ChoiceOverwrite, "Überschreiben"},
    {CoreMsg::ChoiceCancel, "Abbrechen"},
    {CoreMsg::SaveCancelledFileChanged,
     "Das Dokument wurde nicht gespeichert, weil die Datei '%s' inzwischen geändert wurde."},
    {CoreMsg::MergeOtherUnreadable, "Das Dokument '%s' kann nicht gelesen werden."},
};

// Being constexpr, the index is built from kTable while compiling, not at program start.
constexpr auto kIndex = IndexMessages(kTable);

} // namespace

// Each lookup goes through the index built from kTable, so a new message needs only its entry in
// kTable.
const char* MessageText(CoreMsg id) { return LookUpMessage(kIndex, id); }

} // namespace zt
