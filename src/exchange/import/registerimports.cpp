// SPDX-License-Identifier: GPL-3.0-or-later
// The imports from other programs as registered formats: "markdown",
// "cherrytree", "joplin" and "zim". ztd's `import --from`, the scripts'
// ImportFrom and the program's dialog "Aus anderem Programm..." run them
// through the registry.
#include "exchange/formats.h"
#include "exchange/import/importers.h"
#include "exchange/import/importmessages.h"

namespace zt {

namespace {

using import::ForeignFormat;

// What the import could not carry over, one line each: the general notes,
// then each page's as "Seite /Pfad: ...".
std::vector<std::string> NoteLines(const import::ImportReport& report) {
    std::vector<std::string> lines = report.general;
    for (const auto& [path, notes] : report.pageNotes)
        for (const std::string& note : notes) lines.push_back(ImportText(ImportMsg::ReportPage, {path}) + " " + note);
    return lines;
}

Result<FormatReport> RunForeign(ForeignFormat format, FormatJob& job) {
    import::ForeignImportOptions options;
    options.parent = job.page;
    options.newDocument = job.newDocument;
    options.progress = job.progress;
    Result<import::ImportReport> done = import::ImportFromProgram(job.doc, format, job.paths[0], options, job.prompter);
    FormatReport report;
    if (!done) {
        // Stopped by the user: the document is as it was. A password that
        // was not given is told like any failure (ztd has no other word).
        if (done.error().id != ToMsgId(ImportMsg::Cancelled)) return Fail(std::move(done.error()));
        report.cancelled = true;
        return report;
    }
    report.pages = done->pages;
    report.files = done->files;
    report.pictures = done->pictures;
    report.first = done->first;
    report.last = done->first;
    report.notes = NoteLines(*done);
    return report;
}

struct Foreign {
    ForeignFormat format;
    const char* name;
    std::vector<std::string> patterns;
    FormatTarget target;
};

} // namespace

void RegisterForeignImports(FormatRegistry& r) {
    const Foreign kForeign[] = {
        {ForeignFormat::Markdown, "Markdown", {"*.md", "*.markdown"}, FormatTarget::File},
        {ForeignFormat::CherryTree, "CherryTree", {"*.ctd", "*.ctb", "*.ctz", "*.ctx"}, FormatTarget::File},
        {ForeignFormat::Joplin, "Joplin", {"*.jex"}, FormatTarget::File},
        {ForeignFormat::Zim, "Zim", {}, FormatTarget::Folder},
    };
    for (const Foreign& f : kForeign) {
        FormatEntry e;
        e.id = import::ForeignFormatKey(f.format);
        e.direction = FormatDirection::Import;
        e.name = f.name;
        e.valueName = "QUELLE";
        e.patterns = f.patterns;
        e.target = f.target;
        e.scopes = {ExportWhat::Document, ExportWhat::Subtree};
        // "Datei > Importieren > Aus anderem Programm..." chooses among them.
        e.ownDialog = true;
        const ForeignFormat format = f.format;
        e.run = [format](FormatJob& job) { return RunForeign(format, job); };
        r.Register(std::move(e));
    }
}

} // namespace zt
