// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/exchangemessages.h"

namespace zt {

namespace {

// One entry for each ExchangeMsg value, in the enum's order, ending before Count_. The "%s" slots
// are filled by FormatMessage in order, so ZipDamaged, ConverterFailed and TextFileTooLarge each
// take two arguments and the other entries take one or none. Some texts feed other code rather
// than being shown whole: ExportIncompleteSuffix is appended to a directory name by
// MarkIncomplete, ExportUnnamed is the fallback name in DocumentExportName, and ExportUnsafePath
// is the error SafeTree returns for a path it refuses to open.
constexpr MessageEntry<ExchangeMsg> kTable[] = {
    {ExchangeMsg::TextNotConvertible, "Der Seitentext konnte nicht umgewandelt werden."},
    {ExchangeMsg::NoValidArchiveName, "No valid archive name."},
    {ExchangeMsg::NoArchivePageName, "No archive page name."},
    {ExchangeMsg::ScriptFileNotFound, "File not found '%s'"},
    {ExchangeMsg::ScriptPageNotFound, "Page not found '%s'"},
    {ExchangeMsg::ExportMainDirFailed, "Fehler beim Erzeugen des Hauptverzeichnisses\n%s"},
    {ExchangeMsg::ExportDirFailed, "Fehler beim Erzeugen des Verzeichnisses\n%s"},
    {ExchangeMsg::ExportUnnamed, "Unbenannt"},
    {ExchangeMsg::ZipOpenFailed, "Öffnen mit externem Handler"},
    {ExchangeMsg::ZipCloseFailed, "Fehler beim Schließen des ZIP Archivs !"},
    {ExchangeMsg::ZipCommentCut, "Kommentar beschnitten\n%s"},
    {ExchangeMsg::ZipTooManyMembers, "Das ZIP Archiv %s hätte mehr als 65534 Einträge und wird nicht bearbeitet."},
    {ExchangeMsg::ZipNeedsZip64, "Das ZIP Archiv %s braucht das Zip64-Format (über 4 GB oder über 65534 Einträge), das nicht unterstützt wird."},
    {ExchangeMsg::ZipDamaged, "Das ZIP Archiv %s ist beschädigt oder unvollständig (%s)."},
    {ExchangeMsg::ZipUnsafeName, "Das ZIP Archiv enthält den unzulässigen Namen\n%s\nEs wurde nichts importiert."},
    {ExchangeMsg::ExportCancelled, "Der Export wurde abgebrochen. Das bisher Geschriebene ist als unvollständig gekennzeichnet:\n%s"},
    {ExchangeMsg::ExportIncompleteSuffix, " (unvollständig)"},
    {ExchangeMsg::ImportCancelled, "Der Import wurde abgebrochen; das Dokument ist unverändert."},
    {ExchangeMsg::ImportFailedUnchanged, "Der Import ist fehlgeschlagen; das Dokument ist unverändert."},
    {ExchangeMsg::BinaryAsPageQuestion, "Die Datei\n%s\nscheint in einem Binär-Format zu sein.\nTrotzdem als Seite öffnen (Ja)\noder als Datei aufnehmen (Nein)?"},
    {ExchangeMsg::ExportUnsafePath, "Der Pfad %s verlässt das Zielverzeichnis oder führt über eine symbolische Verknüpfung; er wird nicht geschrieben."},
    {ExchangeMsg::ConverterMissing, "Für dieses Format wird LibreOffice gebraucht (der Befehl \"soffice\" im Suchpfad PATH); es wurde nicht gefunden."},
    {ExchangeMsg::ConverterFailed, "Die Datei\n%s\nkonnte mit LibreOffice nicht umgewandelt werden:\n%s"},
    {ExchangeMsg::ConverterTimedOut, "LibreOffice hat nach %s Sekunden nicht geantwortet und wurde beendet."},
    {ExchangeMsg::ConverterNoOutput, "LibreOffice hat keine Datei erzeugt."},
    {ExchangeMsg::ConverterStartFailed, "LibreOffice konnte nicht gestartet werden: %s"},
    {ExchangeMsg::ConverterCancelled, "Die Umwandlung wurde abgebrochen."},
    {ExchangeMsg::ConvertingFile, "Wandle %s mit LibreOffice um.  Bitte warten."},
    {ExchangeMsg::SavingFileWait, "Speichere Datei.  Bitte warten."},
    {ExchangeMsg::TextFileTooLarge, "Die Datei\n%s\nist zu groß, um als Seite geöffnet zu werden (mehr als %s MB)."},
    {ExchangeMsg::HtmlWriteError, "Error writing HTML file\n%s"},
    {ExchangeMsg::HtmlExportDone, "HTML-Export nach %s geschrieben."},
};

// The index is built from kTable at compile time, so MessageText works without any setup at run
// time.
constexpr auto kIndex = IndexMessages(kTable);

} // namespace

// Returns the text for the id in UTF-8. Callers put it through FormatMessage when the entry has
// "%s" slots.
const char* MessageText(ExchangeMsg id) { return LookUpMessage(kIndex, id); }

} // namespace zt
