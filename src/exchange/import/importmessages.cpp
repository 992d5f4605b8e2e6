// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/import/importmessages.h"

#include "base/messages.h"

namespace zt {

namespace {

// Each message id has one entry. Its "%s" markers are filled in order; ReportCounts, for example,
// takes pages, files and pictures, as ImportReport::Text passes them. The Cancelled and
// InsertFailed texts say the document is unchanged, which InsertImportedTree's rollback keeps
// true. The keys listed for UnknownFormat are the four that ForeignFormatFromName accepts.
constexpr MessageEntry<ImportMsg> kTable[] = {
    {ImportMsg::SourceNotFound, "Die Quelle \"%s\" wurde nicht gefunden."},
    {ImportMsg::SourceUnreadable, "Die Quelle \"%s\" kann nicht gelesen werden: %s"},
    {ImportMsg::SourceTooLarge, "Die Datei \"%s\" ist zu groß für den Import."},
    {ImportMsg::NotANotebook, "\"%s\" ist kein Notizbuch im Format %s."},
    {ImportMsg::NotebookDamaged, "Das Notizbuch \"%s\" ist beschädigt (%s). Es wurde nichts importiert."},
    {ImportMsg::NotebookEncrypted,
     "Das Notizbuch \"%s\" ist verschlüsselt. Zum Öffnen wird das Programm 7z gebraucht (Paket p7zip-full)."},
    {ImportMsg::ArchiverMissing,
     "Das Notizbuch \"%s\" ist ein verschlüsseltes Archiv, aber das Programm 7z ist nicht installiert (Paket "
     "p7zip-full)."},
    {ImportMsg::ArchiveFailed, "Das Archiv \"%s\" kann nicht entpackt werden: %s"},
    {ImportMsg::WrongPassword, "Das Passwort für \"%s\" ist falsch."},
    {ImportMsg::PasswordCancelled, "Der Import wurde ohne Passwort abgebrochen."},
    {ImportMsg::UnsafeMember, "Das Archiv enthält einen unzulässigen Namen: \"%s\". Es wurde nichts importiert."},
    {ImportMsg::Cancelled, "Der Import wurde abgebrochen. Das Dokument ist unverändert."},
    {ImportMsg::InsertFailed, "Die Seiten konnten nicht eingefügt werden. Das Dokument ist unverändert."},
    {ImportMsg::UnknownFormat, "Unbekanntes Importformat \"%s\" (markdown, cherrytree, joplin oder zim)."},
    {ImportMsg::NothingFound, "In \"%s\" wurde nichts zum Importieren gefunden."},
    {ImportMsg::NoteLinkTarget, "Verweis auf \"%s\" zeigt auf nichts Importiertes und bleibt als Text."},
    {ImportMsg::NoteRemotePicture, "Bild aus dem Netz nicht geladen, als Verweis übernommen: %s"},
    {ImportMsg::NotePictureUnreadable, "Bild \"%s\" kann nicht gelesen werden."},
    {ImportMsg::NotePictureAsFile, "Bild \"%s\" hat ein unbekanntes Format und wurde als Datei angehängt."},
    {ImportMsg::NoteFileMissing, "Datei \"%s\" fehlt."},
    {ImportMsg::NoteFileOutside, "Datei außerhalb der Quelle nicht übernommen: %s"},
    {ImportMsg::NoteHtmlKept, "HTML wurde als Text übernommen."},
    {ImportMsg::NoteAnchorDropped, "Sprungmarke \"%s\" entfällt; der Verweis führt auf die Seite."},
    {ImportMsg::NoteFileTooLarge, "Datei \"%s\" ist zu groß und wurde nicht übernommen."},
    {ImportMsg::NoteTransclusion, "Eingebettete Notiz \"%s\" wurde als Verweis übernommen."},
    {ImportMsg::NoteUnreferencedFile, "Datei \"%s\" gehört zu keiner Seite und wurde nicht übernommen."},
    {ImportMsg::NoteLatexKept, "Formel wurde als Text übernommen."},
    {ImportMsg::NoteTableCellsMerged, "Eine Tabelle mit ungleichen Zeilen wurde aufgefüllt."},
    {ImportMsg::NoteNestingFlattened, "Zu tief verschachtelter Inhalt wurde als einfacher Text übernommen."},
    {ImportMsg::NoteFootnotes, "Fußnoten wurden als Text übernommen."},
    {ImportMsg::NoteEncryptedNote, "Die verschlüsselte Notiz \"%s\" wurde nicht übernommen."},
    {ImportMsg::ReportTitle, "Import aus anderem Programm"},
    {ImportMsg::ReportCounts, "%s Seiten, %s Dateien und %s Bilder importiert."},
    {ImportMsg::ReportNothingLost, "Alles wurde übernommen."},
    {ImportMsg::ReportPage, "Seite %s:"},
    {ImportMsg::ReportGeneral, "Allgemein:"},
};

// Built from kTable at compile time. MessageText looks entries up through it.
constexpr auto kIndex = IndexMessages(kTable);

} // namespace

// Gives an entry's text with its "%s" markers still in place.
const char* MessageText(ImportMsg id) { return LookUpMessage(kIndex, id); }

// The result is UTF-8 German, each "%s" taking the next argument in turn.
std::string ImportText(ImportMsg id, const std::vector<std::string>& args) { return FormatMessage(id, args); }

// args fill the German message, while detail stays English for the log. InsertImportedTree's
// failures, for example, carry details such as "text not stored".
Error ImportError(ImportMsg id, const std::vector<std::string>& args, std::string detail) {
    return MakeError(id, args, std::move(detail));
}

// A cancel through the progress and a password prompt left without a password both count as the
// user stopping. Callers therefore tell either one apart from a real failure by a single test.
bool IsCancelled(const Error& error) {
    return error.id == ToMsgId(ImportMsg::Cancelled) || error.id == ToMsgId(ImportMsg::PasswordCancelled);
}

} // namespace zt
