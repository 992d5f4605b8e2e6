// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/exchangemessages.h"

namespace zt {

namespace {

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
    {ExchangeMsg::ZipTooManyMembers, "Das ZIP Archiv %s hätte mehr als %s Einträge und wird nicht bearbeitet."},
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
    {ExchangeMsg::ZipCannotOpen, "Das ZIP Archiv %s kann nicht geöffnet werden: %s"},
    {ExchangeMsg::ZipUnsupported, "Das ZIP Archiv %s enthält einen Eintrag, der nicht gelesen werden kann (%s)."},
    {ExchangeMsg::ZipWriteFailed, "Das ZIP Archiv %s konnte nicht geschrieben werden: %s"},
    {ExchangeMsg::ExportTargetNotEmpty, "Der Ordner\n%s\nist nicht leer. Den Export trotzdem dorthin schreiben?"},
    {ExchangeMsg::ExportManifestDamaged, "Die Seitenliste %s des Exports ist beschädigt (%s); die Dateien werden ohne sie gelesen."},
    {ExchangeMsg::ExportReport, "Der Export\n%s\nist geschrieben, aber nicht alles ließ sich übernehmen:\n%s"},
    {ExchangeMsg::ReportExportPages, "die Seiten des Exports"},
    {ExchangeMsg::ReportWrittenAsRtf, "Die Seiten wurden als RTF geschrieben."},
    {ExchangeMsg::ReportPageAsRtf, "%s: %s; als RTF geschrieben."},
    {ExchangeMsg::ReportTextConversion, "die Umwandlung in reinen Text ist fehlgeschlagen"},
    {ExchangeMsg::ReportWordConversion, "die Umwandlung nach Word mit LibreOffice ist fehlgeschlagen"},
    {ExchangeMsg::ReportHtmlConversion, "die Umwandlung in HTML ist fehlgeschlagen"},
    {ExchangeMsg::ReportPageDamaged, "%s: der Seitentext ist beschädigt und wurde ausgelassen."},
    {ExchangeMsg::ReportPageFlattened, "%s: zu tief verschachtelte RTF-Gruppen wurden beim Umwandeln aufgelöst; ihre Formatierung fehlt."},
    {ExchangeMsg::ReportFileDamaged, "%s, Datei %s: beschädigt, nicht geschrieben."},
    {ExchangeMsg::ReportImportLeftOut, "Nicht übernommen: %s\n%s"},
    {ExchangeMsg::SpecialDirectoryQuestion, "Der Ordner\n%s\nist ein ZT-Verzeichnis: das Dokument\n%s\nmit seinen Inhaltsdateien. Seine Seiten als Dokument importieren?\n(Öffnen lässt es sich mit Datei > Öffnen.)"},
    {ExchangeMsg::SpecialDirectoryLeftOut, "Das ZT-Verzeichnis %s wurde nicht importiert; sein Dokument %s lässt sich öffnen oder mit --ztd importieren."},
    {ExchangeMsg::HtmlPicturesLeftOut, "%s Bilder wurden ausgelassen (nicht PNG oder JPEG, nicht lesbar oder aus dem Netz)."},
    {ExchangeMsg::AddressNoDocument, "Die Adresse nennt kein gültiges Dokument:\n%s"},
    {ExchangeMsg::AddressNoPage, "Die Adresse nennt keine Seite:\n%s"},
    {ExchangeMsg::AddressFileNotFound, "Datei nicht gefunden:\n%s"},
    {ExchangeMsg::ImportPageFailed, "Die Seite konnte nicht eingefügt werden."},
    {ExchangeMsg::ImportFileFailed, "Die Datei konnte nicht angehängt werden."},
};

constexpr auto kIndex = IndexMessages(kTable);

} // namespace

const char* MessageText(ExchangeMsg id) { return LookUpMessage(kIndex, id); }

} // namespace zt
