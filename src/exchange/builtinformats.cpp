// SPDX-License-Identifier: GPL-3.0-or-later
// The registrations of the exports and imports of directories, the special
// directory, zip archives, the HTML site, text files and document files.
#include "core/coremessages.h"
#include "exchange/exchangemessages.h"
#include "exchange/formats.h"

#include "base/cp1252.h"
#include "base/messages.h"
#include "base/prompter.h"
#include "core/document.h"
#include "exchange/htmlexport.h"
#include "exchange/textfiles.h"

#include <unistd.h>

namespace zt {

namespace {

// Counts the errors told while an import goes on past items it cannot read.
class CountingPrompter : public Prompter {
public:
    // Everything is passed on to the inner prompter; this wrapper only adds the count of errors.
    explicit CountingPrompter(Prompter& inner) : inner_(inner) {}
    size_t errors = 0;
    void Message(std::string_view text, Icon icon) override {
        // Only messages with the error icon are counted, and every message still reaches the inner
        // prompter.
        if (icon == Icon::Error) ++errors;
        inner_.Message(text, icon);
    }
    bool AskYesNo(std::string_view text) override { return inner_.AskYesNo(text); }
    bool AskOkCancel(std::string_view text) override { return inner_.AskOkCancel(text); }
    Answer AskYesNoCancel(std::string_view text) override { return inner_.AskYesNoCancel(text); }
    void Status(std::string_view text) override { inner_.Status(text); }
    bool AskCredentials(const CredentialsQuestion& q, std::string& name, std::string& password) override {
        return inner_.AskCredentials(q, name, password);
    }
    CZtKeyObject* ChosenKeyObject() override { return inner_.ChosenKeyObject(); }

private:
    Prompter& inner_;
};

// The outcome of an export function as a report; a failure was told there.
Result<FormatReport> FromOutcome(const ExportOutcome& out) {
    // The export has already told the user about the failure, so the error carries
    // kFormatToldError. This lets the caller skip telling it a second time.
    if (out.result == ExchangeResult::Failed)
        return Fail(ToMsgId(CoreMsg::ErrorReadingData), MessageText(CoreMsg::ErrorReadingData), "export failed",
                    kFormatToldError);
    FormatReport report;
    // A cancelled run is not an error: it yields a report flagged as cancelled, holding whatever
    // was written before the stop.
    report.cancelled = out.result == ExchangeResult::Cancelled;
    report.written = out.written;
    report.directories = out.directories;
    report.files = out.files;
    report.failures = out.failures;
    report.notes = out.notes;
    return report;
}

// An import failure reports the message that the import failed and left the document unchanged,
// again flagged as already told.
Result<FormatReport> FromOutcome(const ImportOutcome& out) {
    if (out.result == ExchangeResult::Failed)
        return Fail(ToMsgId(ExchangeMsg::ImportFailedUnchanged),
                    MessageText(ExchangeMsg::ImportFailedUnchanged), "import failed", kFormatToldError);
    FormatReport report;
    report.cancelled = out.result == ExchangeResult::Cancelled;
    report.pages = out.pages;
    report.files = out.files;
    report.first = out.first;
    report.last = out.last;
    report.failures = out.failures;
    report.notes = out.notes;
    return report;
}

// "--format": the text form of the pages of a directory or zip export.
Result<int> TreeTextFormat(const FormatOptions& given) {
    // Both names and numeric indices are accepted, so "doc" and "3" give the same index, and "txt"
    // gives the same index as whichever number kFormatText is.
    static const struct {
        const char* name;
        int index;
    } kNames[] = {{"txt", kFormatText}, {"dos", kFormatDosText}, {"rtf", kFormatRtf}, {"doc", 3},
                  {"any", kFormatAnyFile}, {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"6", 6}};
    // Without "--format", pages are written as plain text.
    if (!given.Has("--format")) return int(kFormatText);
    const std::string v = given.Get("--format");
    for (const auto& n : kNames)
        if (v == n.name && TextFormatAvailable(n.index, true)) return n.index;
    // For example, "--format xyz" yields a usage error naming "--format xyz".
    return FormatUsageError("--format " + v);
}

FormatOption TreeFormatOption() {
    // The listed values are the same as the names in kNames.
    return {"--format", "txt|dos|rtf|doc|any", "Form der Seitentexte",
            {"txt", "dos", "rtf", "doc", "any", "0", "1", "2", "3", "6"}};
}

// "--encoding": the "Zeichensatz" of plain text files.
FormatOption EncodingOption() {
    return {"--encoding", "utf-8|cp1252", "Zeichensatz der Textdateien", {"utf-8", "cp1252"}};
}

TextEncoding EncodingOf(const FormatOptions& given) {
    // An encoding that does not parse falls back to UTF-8 without an error.
    auto e = ParseTextEncoding(given.Get("--encoding", "utf-8"));
    return e ? *e : TextEncoding::Utf8;
}

Result<FormatReport> ExportTree(FormatJob& job, bool zip) {
    ExportOptions options;
    options.what = job.what;
    options.page = job.page;
    options.showMessages = job.showMessages;
    options.progress = job.progress;
    // The format is checked before anything is written, so a bad value stops the export with no
    // output.
    auto format = TreeTextFormat(job.options);
    ZT_TRY(format);
    options.format = *format;
    options.encoding = EncodingOf(job.options);
    // Only the first character of the value counts, read as a digit: "2" gives content 2.
    if (job.options.Has("--content")) options.content = ExportContent(job.options.Get("--content")[0] - '0');
    // The export writes to the first given path; the choice between zip and directory is fixed by
    // the registered entry.
    return FromOutcome(zip ? ExportToZip(job.doc, job.paths[0], options, job.prompter)
                           : ExportToDirectory(job.doc, job.paths[0], options, job.prompter));
}

Result<FormatReport> ExportSpecial(FormatJob& job) {
    // An empty directory name means the export failed and has already said so.
    std::string dir = ExportSpecialDirectory(job.doc, job.paths[0], job.prompter);
    if (dir.empty())
        return Fail(ToMsgId(CoreMsg::ErrorReadingData), MessageText(CoreMsg::ErrorReadingData), "special directory failed",
                    kFormatToldError);
    FormatReport report;
    report.written = dir;
    return report;
}

Result<FormatReport> ExportSite(FormatJob& job) {
    HtmlExportOptions options;
    // Exporting the whole document passes no page; any other scope starts at the job's page.
    options.page = job.what == ExportWhat::Document ? nullptr : job.page;
    // "--flat" selects directory mode 1; without it, mode 0.
    options.settings.dirMode = job.options.Has("--flat") ? 1 : 0;
    options.searchPage = !job.options.Has("--no-search");
    options.showMessages = job.showMessages;
    options.progress = job.progress;
    return FromOutcome(ExportHtml(job.doc, job.paths[0], options, job.prompter));
}

Result<FormatReport> ExportTextFile(FormatJob& job) {
    TextExportOptions options;
    options.what = job.what;
    options.page = job.page;
    options.withTitles = job.options.Has("--titles");
    options.showMessages = job.showMessages;
    options.encoding = EncodingOf(job.options);
    if (job.options.Has("--format")) {
        const std::string f = job.options.Get("--format");
        // "dos" and "txt" select their text formats, and any other value, "rtf" included, selects
        // RTF. Without "--format", the option's own default is kept.
        options.chosenFormat = f == "dos" ? kFormatDosText : f == "txt" ? kFormatText : kFormatRtf;
    }
    // A document with an empty tree is refused before any file is created.
    if (job.what == ExportWhat::Document && job.doc.Tree().IsEmpty())
        return Fail(ToMsgId(ExchangeMsg::TextNotConvertible), MessageText(ExchangeMsg::TextNotConvertible));
    if (!ExportText(job.doc, job.paths[0], options, job.prompter))
        return Fail(ToMsgId(CoreMsg::TextSaveFailed), MessageText(CoreMsg::TextSaveFailed), "text export failed",
                    kFormatToldError);
    FormatReport report;
    report.written = job.paths[0];
    report.files = 1;
    return report;
}

// "--binary 0|1|2|3", with the default of the caller.
BinaryChoice Binary(const FormatJob& job, BinaryChoice fallback) {
    const std::string v = job.options.Get("--binary");
    // Only a single digit from 0 to 3 counts. "4", "12" or a missing option gives the caller's
    // fallback.
    return v.size() == 1 && v[0] >= '0' && v[0] <= '3' ? BinaryChoice(v[0] - '0') : fallback;
}

FormatOption BinaryOption() {
    return {"--binary", "0|1|2|3", "Binärdateien: 0 alle, 1 fragen, 2 keine, 3 als Dateien", {"0", "1", "2", "3"}};
}

Result<FormatReport> ImportFolder(FormatJob& job) {
    // Any "--as" value other than "child" or "files", including a misspelling, imports as
    // neighbours.
    InsertMode mode = InsertMode::Neighbours;
    const std::string as = job.options.Get("--as", "neighbour");
    if (as == "child") mode = InsertMode::Children;
    else if (as == "files") mode = InsertMode::Files;
    const BinaryChoice binary = Binary(job, BinaryChoice::Ask);
    const std::string& path = job.paths[0];
    // An import into a new document goes straight to its own function, without the existence check
    // below.
    if (job.newDocument)
        return FromOutcome(ImportDirectoryAsDocument(job.doc, path, mode, binary, job.prompter, job.progress));
    // A missing source directory is reported by this function itself, with its path, before the
    // import starts.
    if (::access(path.c_str(), F_OK) != 0)
        return Fail(MsgId{MsgDomain::Exchange, 0}, "Verzeichnis nicht gefunden: " + path, "no such directory");
    return FromOutcome(ImportDirectory(job.doc, path, job.page, mode, binary, job.prompter, job.progress));
}

Result<FormatReport> ImportArchives(FormatJob& job) {
    // There are three cases. A new document takes every zip file. A target page accepts exactly
    // one zip file, and several give a usage error. With no page, the zip files are imported
    // without a target.
    if (job.newDocument) return FromOutcome(ImportZipAsDocument(job.doc, job.paths, job.prompter, job.progress));
    if (job.page) {
        if (job.paths.size() != 1) return FormatUsageError("--zip");
        return FromOutcome(ImportZip(job.doc, job.paths[0], job.page, job.prompter, job.progress));
    }
    return FromOutcome(ImportZipFiles(job.doc, job.paths, nullptr, job.prompter, job.progress));
}

Result<FormatReport> ImportDocuments(FormatJob& job) {
    return FromOutcome(ImportDocumentFiles(job.doc, job.paths, job.page, job.prompter, job.progress));
}

Result<FormatReport> ImportTexts(FormatJob& job) {
    CountingPrompter counting(job.prompter);
    // With several files, binary files default to none; with one file, the default is to ask.
    const BinaryChoice binary = Binary(job, job.paths.size() > 1 ? BinaryChoice::None : BinaryChoice::Ask);
    auto report = FromOutcome(ImportTextFiles(job.doc, job.paths, job.page, binary, counting, job.progress));
    // Only a successful report carries skipped, which is the number of errors told during the
    // import.
    if (report) report->skipped = counting.errors;
    return report;
}

} // namespace

void RegisterBuiltinExports(FormatRegistry& r) {
    using W = ExportWhat;
    FormatEntry dir;
    dir.id = "dir";
    dir.name = "Verzeichnis";
    dir.valueName = "ZIEL";
    dir.target = FormatTarget::Folder;
    dir.needsAllPages = true;
    dir.ownDialog = true;
    // The directory export and the zip export share these options, because the zip entry below
    // starts as a copy of this one.
    dir.options = {TreeFormatOption(),
                   {"--content", "0|1|2", "0 Texte und Dateien, 1 nur Dateien, 2 Texte als Zip-Kommentare",
                    {"0", "1", "2"}},
                   EncodingOption()};
    // Content 2 (texts as zip comments) is refused for a directory. The zip entry replaces this
    // check, so there it is allowed.
    dir.check = [](const FormatOptions& o) -> Status {
        if (o.Get("--content") == "2") return FormatUsageError("--content 2");
        ZT_TRY(TreeTextFormat(o));
        return {};
    };
    dir.run = [](FormatJob& job) { return ExportTree(job, false); };
    r.Register(dir);

    // The copy keeps the options, the scopes, needsAllPages and ownDialog. It replaces the id, the
    // name, the value name, the patterns, the target, the check and run.
    FormatEntry zip = dir;
    zip.id = "zip";
    zip.name = "Zipdatei";
    zip.valueName = "ZIEL.zip";
    zip.patterns = {"*.zip"};
    zip.target = FormatTarget::File;
    zip.check = [](const FormatOptions& o) -> Status {
        ZT_TRY(TreeTextFormat(o));
        return {};
    };
    zip.run = [](FormatJob& job) { return ExportTree(job, true); };
    r.Register(zip);

    FormatEntry special;
    special.id = "zt-dir";
    special.name = "ZT-Verzeichnis";
    special.valueName = "ZIEL";
    special.target = FormatTarget::Folder;
    // The special directory can only be written for the whole document.
    special.scopes = {W::Document};
    special.needsAllPages = true;
    special.ownDialog = true;
    special.run = ExportSpecial;
    r.Register(special);

    FormatEntry html;
    html.id = "html";
    html.name = "HTML";
    html.valueName = "ZIEL";
    html.target = FormatTarget::Folder;
    html.scopes = {W::Document, W::Subtree};
    html.needsAllPages = true;
    html.ownDialog = true;
    html.options = {{"--flat", "", "alle Seiten in einem Verzeichnis"},
                    {"--no-search", "", "ohne Suchseite"}};
    html.run = ExportSite;
    r.Register(html);

    FormatEntry text;
    text.id = "text";
    text.name = "Text";
    // The value name and patterns list .doc, but "--format" offers only txt, dos and rtf.
    text.valueName = "ZIEL.txt|.rtf|.doc";
    text.patterns = {"*.txt", "*.rtf", "*.doc"};
    text.target = FormatTarget::File;
    text.needsAllPages = true;
    text.ownDialog = true;
    text.options = {{"--titles", "", "Titel einfügen"},
                    {"--format", "txt|dos|rtf", "Form der Datei", {"txt", "dos", "rtf"}},
                    EncodingOption()};
    text.run = ExportTextFile;
    r.Register(text);
}

void RegisterBuiltinImports(FormatRegistry& r) {
    using W = ExportWhat;
    FormatEntry dir;
    dir.id = "dir";
    dir.direction = FormatDirection::Import;
    dir.name = "Verzeichnis";
    dir.valueName = "QUELLE";
    dir.target = FormatTarget::Folder;
    // Importing a directory is offered both for a new document and for a subtree.
    dir.scopes = {W::Document, W::Subtree};
    dir.ownDialog = true;
    dir.options = {{"--as", "child|neighbour|files", "Einträge als Kinder, Nachbarn oder Dateien",
                    {"child", "neighbour", "files"}},
                   BinaryOption()};
    dir.run = ImportFolder;
    r.Register(dir);

    FormatEntry zip;
    zip.id = "zip";
    zip.direction = FormatDirection::Import;
    zip.name = "Zipdatei";
    zip.valueName = "QUELLE.zip";
    zip.patterns = {"*.zip"};
    // Several zip files may be given at once, which is what ImportArchives expects in job.paths.
    zip.target = FormatTarget::Files;
    zip.scopes = {W::Document, W::Subtree};
    zip.ownDialog = true;
    zip.run = ImportArchives;
    r.Register(zip);

    FormatEntry ztd;
    ztd.id = "ztd";
    ztd.direction = FormatDirection::Import;
    ztd.name = "Zettrix-Datei";
    ztd.valueName = "ANDERES.ztd";
    ztd.patterns = {"*.ztd"};
    ztd.target = FormatTarget::Files;
    // Other document files can only be imported below a page, never as a new document.
    ztd.scopes = {W::Subtree};
    ztd.ownDialog = true;
    ztd.run = ImportDocuments;
    r.Register(ztd);

    FormatEntry text;
    text.id = "text";
    text.direction = FormatDirection::Import;
    text.name = "Textdatei";
    text.valueName = "DATEI...";
    text.patterns = {"*.txt", "*.rtf", "*.doc", "*.wri"};
    text.target = FormatTarget::Files;
    // Into a page, or as the pages of a new document.
    text.scopes = {W::Document, W::Subtree};
    text.ownDialog = true;
    text.options = {BinaryOption()};
    text.check = [](const FormatOptions& o) -> Status {
        // "--as" belongs to the directory import; given here, it is a usage error rather than
        // being silently ignored.
        if (o.Has("--as")) return FormatUsageError("--as");
        return {};
    };
    text.run = ImportTexts;
    r.Register(text);
}

} // namespace zt
